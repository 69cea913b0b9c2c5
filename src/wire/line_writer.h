// LineWriter: the write queue of one session. Any number of producers (the
// session's own answers, job broadcasts, shutdown notices) push complete
// lines. When nothing is queued a line is written at once with a
// non-blocking write; whatever does not fit goes to the queue, which one
// writer coroutine drains one line at a time, so lines never interleave.
// Each queued write must finish within the write deadline; a write that fails
// or times out closes the socket, which ends the session through its reader
// (a half-written line cannot be followed by another one).
//
// Between Hold and Release lines are gathered and then written together: a
// miner that pipelines eight submits gets its eight answers in one write
// instead of eight system calls.
//
// Only the owning session's strand calls Push, Stop and Run; other threads
// reach it by dispatching to that strand (Session::Send does). The socket
// must outlive the writer and be in non-blocking mode.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "wire/net.h"

namespace orefold::wire {

using SharedLine = std::shared_ptr<const std::string>;

class LineWriter {
 public:
  LineWriter(tcp::socket& socket, std::chrono::milliseconds write_deadline)
      : socket_(socket),
        write_deadline_(write_deadline),
        wake_(socket.get_executor()),
        deadline_(socket.get_executor()) {}

  void Push(SharedLine line);
  // Gathers the lines pushed from now on until Release.
  void Hold() { held_ = true; }
  // Writes the gathered lines as one, in the order they were pushed.
  void Release();
  // Ends Run after the write in progress; queued lines are dropped.
  void Stop();
  // The writer coroutine; returns after Stop or a failed write.
  asio::awaitable<void> Run();

 private:
  struct Pending {
    SharedLine line;
    std::size_t offset = 0;  // bytes already written
  };

  void Write(SharedLine line);
  bool TryWriteNow(const SharedLine& line);
  asio::awaitable<bool> WriteOne(const Pending& pending);
  void Fail();

  tcp::socket& socket_;
  const std::chrono::milliseconds write_deadline_;
  std::deque<Pending> queue_;
  bool writing_ = false;  // Run is inside a write
  bool parked_ = false;   // Run waits for work
  bool stopped_ = false;
  bool held_ = false;
  std::string gathered_;         // lines pushed while held
  asio::steady_timer wake_;      // parked at "never" while the queue is empty
  asio::steady_timer deadline_;  // the running write's deadline
};

}  // namespace orefold::wire
