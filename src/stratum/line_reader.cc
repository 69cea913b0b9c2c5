/*
 * Reads one newline-terminated request line from a session socket, racing the read against timer_
 * so a silent miner yields kTimeout. Bytes past the returned line stay in buffer_ for the next
 * call, so a reader serves one socket.
 */
#include "stratum/line_reader.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <variant>

namespace orefold::stratum {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<ReadResult> LineReader::ReadLine(tcp::socket& socket, std::size_t max_line_bytes,
                                                 std::chrono::steady_clock::duration timeout) {
  // One byte over the limit lets an oversized line be told from a full one.
  const std::size_t cap = max_line_bytes == 0 ? buffer_.max_size() : max_line_bytes + 1;
  timer_.expires_after(timeout);
  auto outcome = co_await (
      asio::async_read_until(socket, asio::dynamic_buffer(buffer_, cap), '\n', kAsTuple) ||
      timer_.async_wait(kAsTuple));
  // Index 1 means the timer finished first; the || operator cancels the pending read.
  if (outcome.index() == 1) co_return ReadResult{ReadStatus::kTimeout, {}, 0};

  const auto [error, length] = std::get<0>(outcome);
  // not_found means the buffer reached cap without a newline: with max_line_bytes 100, 101 bytes
  // and no '\n' end here.
  if (error == asio::error::not_found)
    co_return ReadResult{ReadStatus::kTooLong, {}, buffer_.size()};
  if (error) co_return ReadResult{ReadStatus::kClosed, {}, 0};
  ReadResult result{ReadStatus::kLine, buffer_.substr(0, length), length};
  buffer_.erase(0, length);
  co_return result;
}

}  // namespace orefold::stratum
