/*
 * Sends queued shared lines one at a time from a single writer coroutine. Push wakes it by
 * cancelling its parked timer, and a failed or late write closes the socket.
 */
#include "stratum/line_writer.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>
#include <variant>

namespace orefold::stratum {

using namespace asio::experimental::awaitable_operators;

void LineWriter::Push(SharedLine line) {
  if (stopped_) return;
  queue_.push_back(std::move(line));
  // Wakes Run when it is parked; if Run is mid-write there is no waiter, and the loop takes the
  // line on its next turn.
  wake_.cancel();
}

void LineWriter::Stop() {
  stopped_ = true;
  queue_.clear();
  wake_.cancel();
  deadline_.cancel();
}

asio::awaitable<void> LineWriter::Run(tcp::socket& socket) {
  while (!stopped_) {
    if (queue_.empty()) {
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kAsTuple);
      continue;
    }
    const SharedLine line = std::move(queue_.front());
    queue_.pop_front();
    if (!co_await WriteOne(socket, *line)) {
      ErrorCode ignored;
      socket.close(ignored);
      co_return;
    }
  }
}

asio::awaitable<bool> LineWriter::WriteOne(tcp::socket& socket, const std::string& line) {
  deadline_.expires_after(write_deadline_);
  auto outcome = co_await (asio::async_write(socket, asio::buffer(line), kAsTuple) ||
                           deadline_.async_wait(kAsTuple));
  // Index 1: the deadline expired first and the write was cancelled, so it counts as failed.
  if (outcome.index() == 1) co_return false;
  co_return !std::get<0>(std::get<0>(outcome));
}

}  // namespace orefold::stratum
