// LineWriter: the write queue of one session. Any number of producers (the
// session's own answers, job broadcasts, shutdown notices) push complete lines;
// one writer coroutine sends them one at a time, so lines never interleave.
// Each write must finish within the write deadline; a write that fails or
// times out closes the socket, which ends the session through its reader (a
// half-written line cannot be followed by another one).
//
// Only the owning session's strand calls Push, Stop and Run; other threads
// reach it by dispatching to that strand (Session::Send does).
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "stratum/net.h"

namespace orefold::stratum {

using SharedLine = std::shared_ptr<const std::string>;

class LineWriter {
 public:
  LineWriter(const asio::any_io_executor& strand, std::chrono::milliseconds write_deadline)
      : write_deadline_(write_deadline), wake_(strand), deadline_(strand) {}

  void Push(SharedLine line);
  // Ends Run after the write in progress; queued lines are dropped.
  void Stop();
  // The writer coroutine; returns after Stop or a failed write.
  asio::awaitable<void> Run(tcp::socket& socket);

 private:
  asio::awaitable<bool> WriteOne(tcp::socket& socket, const std::string& line);

  const std::chrono::milliseconds write_deadline_;
  std::deque<SharedLine> queue_;
  bool stopped_ = false;
  asio::steady_timer wake_;      // parked at "never" while the queue is empty
  asio::steady_timer deadline_;  // the running write's deadline
};

}  // namespace orefold::stratum
