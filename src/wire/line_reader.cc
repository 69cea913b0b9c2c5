#include "wire/line_reader.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/read_until.hpp>

namespace orefold::wire {

asio::awaitable<ReadResult> LineReader::ReadLine(tcp::socket& socket, std::size_t max_line_bytes,
                                                 std::chrono::steady_clock::duration timeout,
                                                 std::shared_ptr<void> owner) {
  // One byte over the limit lets an oversized line be told from a full one.
  const std::size_t cap = max_line_bytes == 0 ? buffer_.max_size() : max_line_bytes + 1;
  if (auto buffered = TakeBuffered(cap)) co_return std::move(*buffered);
  timed_out_ = false;
  deadline_ = std::chrono::steady_clock::now() + timeout;
  reading_ = true;
  if (!armed_ || deadline_ < timer_.expiry()) ArmDeadline(std::move(owner));
  const auto [error, length] =
      co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer_, cap), '\n',
                                      asio::bind_cancellation_slot(cancel_read_.slot(), kAsTuple));
  reading_ = false;
  if (error == asio::error::operation_aborted && timed_out_) {
    co_return ReadResult{ReadStatus::kTimeout, {}, 0};
  }
  if (error) Cancel();
  if (error == asio::error::not_found)
    co_return ReadResult{ReadStatus::kTooLong, {}, buffer_.size()};
  if (error) co_return ReadResult{ReadStatus::kClosed, {}, 0};
  ReadResult result{ReadStatus::kLine, buffer_.substr(0, length), length};
  buffer_.erase(0, length);
  co_return result;
}

std::optional<ReadResult> LineReader::TakeBuffered(std::size_t cap) {
  const std::size_t end = buffer_.find('\n');
  if (end == std::string::npos) {
    if (buffer_.size() >= cap) return ReadResult{ReadStatus::kTooLong, {}, buffer_.size()};
    return std::nullopt;
  }
  ReadResult result{ReadStatus::kLine, buffer_.substr(0, end + 1), end + 1};
  buffer_.erase(0, end + 1);
  return result;
}

// A wait replaced by a newer one (expires_at cancels it) or by Cancel finds
// the generation moved on and leaves the state to its successor.
void LineReader::ArmDeadline(std::shared_ptr<void> owner) {
  armed_ = true;
  const std::uint64_t generation = ++generation_;
  timer_.expires_at(deadline_);
  timer_.async_wait(
      [this, generation, owner = std::move(owner)](const ErrorCode& error) mutable {
        if (generation != generation_) return;
        armed_ = false;
        if (!error) OnTimer(std::move(owner));
      });
}

void LineReader::Cancel() {
  ++generation_;
  armed_ = false;
  timer_.cancel();
}

// The deadline cancels only the read, never the session's writes. Reads that
// ended since the timer was set moved the deadline on: the timer follows it.
// Between reads (the owner is busy with a line) it waits for the next one.
void LineReader::OnTimer(std::shared_ptr<void> owner) {
  if (!reading_) return;
  if (deadline_ > std::chrono::steady_clock::now()) {
    ArmDeadline(std::move(owner));
    return;
  }
  timed_out_ = true;
  cancel_read_.emit(asio::cancellation_type::terminal);
}

}  // namespace orefold::wire
