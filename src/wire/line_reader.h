// LineReader: reads newline-terminated lines from a peer's socket (a miner's
// or the pool's) into a capped buffer, each read bounded by a deadline. Lines
// already in the buffer (a peer that pipelines) are handed out without
// touching the socket or the timer. Data of an unfinished line survives a time-out and is
// completed by the next read. The buffer never holds more than the line limit
// plus one byte, so a line without a line feed cannot make it grow.
//
// The deadline costs nothing per line: one timer per reader stays armed while
// reads go on and, when it fires, moves itself to the running read's deadline
// unless that has passed. Only the owner's strand (a server session's, or the
// pool connection's) uses it; the timer lives on that strand. Cancel ends the
// timer's wait (and with it the hold on the owner) once no more reads follow.
#pragma once

#include <boost/asio/cancellation_signal.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "wire/net.h"

namespace orefold::wire {

enum class ReadStatus {
  kLine,     // a complete line, line feed included
  kTimeout,  // the deadline passed first
  kTooLong,  // more than the limit without a line feed
  kClosed,   // end of stream, reset, closed or cancelled
};

struct ReadResult {
  ReadStatus status = ReadStatus::kClosed;
  std::string line;       // kLine only
  std::size_t bytes = 0;  // kLine: the line's length; kTooLong: bytes held so far
};

class LineReader {
 public:
  explicit LineReader(const asio::any_io_executor& strand) : timer_(strand) {}

  // `max_line_bytes` of 0 means no limit. A line of exactly `max_line_bytes`
  // (line feed included) is a line; one byte more is kTooLong. `owner` is
  // kept alive until the deadline timer's handler has run; a read that does
  // not end with a line cancels the timer.
  asio::awaitable<ReadResult> ReadLine(tcp::socket& socket, std::size_t max_line_bytes,
                                       std::chrono::steady_clock::duration timeout,
                                       std::shared_ptr<void> owner);

  void Cancel();
  // True when the next ReadLine is served from the buffer, without I/O.
  bool HasBufferedLine() const { return buffer_.find('\n') != std::string::npos; }

 private:
  std::optional<ReadResult> TakeBuffered(std::size_t cap);
  void ArmDeadline(std::shared_ptr<void> owner);
  void OnTimer(std::shared_ptr<void> owner);

  std::string buffer_;
  asio::steady_timer timer_;
  asio::cancellation_signal cancel_read_;  // emitted by the deadline
  std::chrono::steady_clock::time_point deadline_{};  // of the read in progress
  bool reading_ = false;
  bool armed_ = false;  // the timer has a wait outstanding
  std::uint64_t generation_ = 0;  // of the newest wait
  bool timed_out_ = false;
};

}  // namespace orefold::wire
