/*
 * Sends a session's lines by trying a non-blocking write first and falling back to a queue that
 * the Run coroutine drains. Push either gathers lines while held or calls Write; a line that
 * cannot go out at once joins the queue and wakes a parked Run by cancelling its never-expiring
 * timer. Fail stops everything and closes the socket, so a partly written line is never followed
 * by another.
 */
#include "wire/line_writer.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>
#include <variant>

namespace orefold::wire {

using namespace asio::experimental::awaitable_operators;

void LineWriter::Push(SharedLine line) {
  if (stopped_) return;
  if (held_) {
    gathered_ += *line;
    return;
  }
  Write(std::move(line));
}

void LineWriter::Release() {
  held_ = false;
  if (gathered_.empty()) return;
  // gathered_ is cleared after the move so the next Hold starts from an empty string in a known
  // state.
  auto lines = std::make_shared<const std::string>(std::move(gathered_));
  gathered_.clear();
  Push(std::move(lines));
}

void LineWriter::Write(SharedLine line) {
  // A direct write is allowed only with an empty queue and no write running in Run; either would
  // otherwise let this line overtake earlier ones.
  if (queue_.empty() && !writing_ && TryWriteNow(line)) return;
  if (stopped_) return;
  queue_.push_back({std::move(line), 0});
  if (parked_) wake_.cancel();
}

// True when the whole line went out. A partial write leaves its rest at the
// head of the queue.
bool LineWriter::TryWriteNow(const SharedLine& line) {
  ErrorCode error;
  const std::size_t written = socket_.write_some(asio::buffer(*line), error);
  if (error == asio::error::would_block || error == asio::error::try_again) return false;
  if (error) {
    Fail();
    return false;
  }
  if (written == line->size()) return true;
  queue_.push_back({line, written});
  if (parked_) wake_.cancel();
  return true;
}

void LineWriter::Stop() {
  stopped_ = true;
  queue_.clear();
  gathered_.clear();
  wake_.cancel();
  deadline_.cancel();
}

void LineWriter::Fail() {
  Stop();
  ErrorCode ignored;
  socket_.close(ignored);
}

asio::awaitable<void> LineWriter::Run() {
  while (!stopped_) {
    if (queue_.empty()) {
      parked_ = true;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kAsTuple);
      parked_ = false;
      continue;
    }
    const Pending pending = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    const bool written = co_await WriteOne(pending);
    writing_ = false;
    if (!written) {
      Fail();
      co_return;
    }
  }
}

asio::awaitable<bool> LineWriter::WriteOne(const Pending& pending) {
  deadline_.expires_after(write_deadline_);
  const auto rest = asio::buffer(*pending.line) + pending.offset;
  auto outcome =
      co_await (asio::async_write(socket_, rest, kAsTuple) || deadline_.async_wait(kAsTuple));
  // The || operator finishes when the first of the two operations completes and cancels the other;
  // index 1 means the deadline won.
  if (outcome.index() == 1) co_return false;
  co_return !std::get<0>(std::get<0>(outcome));
}

}  // namespace orefold::wire
