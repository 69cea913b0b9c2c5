// Connection: one TCP connection to the pool: the socket, its line reader and
// an outgoing buffer that one writer coroutine drains. Lines queued while a
// write is running go out together in the next write, so many requests in
// flight cost few system calls. A write that fails or outlasts its deadline
// closes the connection; the reader then ends it.
//
// Only the client's strand touches a Connection. Held by shared_ptr: the
// reader and writer coroutines keep it alive while they run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "wire/line_reader.h"
#include "wire/net.h"

namespace orefold::upstream {

namespace asio = boost::asio;
using wire::ErrorCode;
using wire::kAsTuple;
using tcp = asio::ip::tcp;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(const asio::any_io_executor& strand, std::chrono::milliseconds write_timeout);

  tcp::socket& Socket() { return socket_; }
  wire::LineReader& Reader() { return reader_; }

  // Keep-alive with the given idle time and interval, no Nagle delay.
  void ApplyOptions(std::chrono::seconds keepalive_period);
  // Queues one complete line (line feed included) and starts the writer.
  void Send(std::string_view line);
  // Idempotent. The first reason is kept: it is what the reader reports.
  void Close(std::string reason);
  bool IsClosed() const { return closed_; }
  const std::string& CloseReason() const { return close_reason_; }

 private:
  asio::awaitable<void> WriteLoop(std::shared_ptr<Connection> self);

  tcp::socket socket_;
  wire::LineReader reader_;
  asio::steady_timer write_deadline_;
  const std::chrono::milliseconds write_timeout_;
  std::string outgoing_;
  std::uint64_t write_seq_ = 0;  // writes completed
  bool writing_ = false;
  bool closed_ = false;
  std::string close_reason_;
};

}  // namespace orefold::upstream
