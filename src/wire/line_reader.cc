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
  ArmDeadline(timeout, std::move(owner));
  const auto [error, length] =
      co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer_, cap), '\n',
                                      asio::bind_cancellation_slot(cancel_read_.slot(), kAsTuple));
  timer_.cancel();
  if (error == asio::error::operation_aborted && timed_out_) {
    co_return ReadResult{ReadStatus::kTimeout, {}, 0};
  }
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

// The deadline cancels only the read, never the session's writes. A handler
// of an earlier deadline that expired just as its read finished sees the
// timer re-armed to a later time and does nothing.
void LineReader::ArmDeadline(std::chrono::steady_clock::duration timeout,
                             std::shared_ptr<void> owner) {
  timed_out_ = false;
  timer_.expires_after(timeout);
  timer_.async_wait([this, owner = std::move(owner)](const ErrorCode& error) {
    if (error || timer_.expiry() > std::chrono::steady_clock::now()) return;
    timed_out_ = true;
    cancel_read_.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace orefold::wire
