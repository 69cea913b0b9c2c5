// StopSignals: turns SIGINT, SIGTERM and SIGHUP into a call on an ordinary
// thread, whichever thread of the process the kernel hands the signal to.
//
// Libraries may start threads before main runs (JavaScriptCore does, as the
// window's libraries load), so blocking the signals in main and waiting for
// them in one thread cannot cover every thread. A real handler does: it only
// writes the signal's number into a pipe (async-signal-safe); a watcher thread
// reads the pipe and calls the owner's handler with the signal and how many
// stop signals have come so far (1 for the one that asks for the stop).
//
// The handler needs the pipe's write end in one process-wide variable: that is
// the only global this component keeps, and at most one StopSignals exists.
//
// Threads: Install on the main thread, first thing in main. OnSignal may be
// called from any thread; the handler runs on the watcher thread, one signal at
// a time. The destructor restores the default actions and joins the watcher.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace orefold::platform {

class StopSignals {
 public:
  // `signal` is SIGINT, SIGTERM or SIGHUP; `count` the number of stop signals so far.
  using Handler = std::function<void(int signal, int count)>;

  // Installs the handlers and starts the watcher. Fails when another StopSignals
  // exists or the pipe cannot be made.
  static Result<std::unique_ptr<StopSignals>> Install();

  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Sets the handler. Signals that came before it was set are handed to it now
  // (the first with its count, so a stop asked for early is never lost).
  void OnSignal(Handler handler);

  // "SIGTERM" and the like, for log lines.
  static std::string_view Name(int signal);

 private:
  StopSignals(util::UniqueFd read_end, util::UniqueFd write_end, util::UniqueFd wake_read,
              util::UniqueFd wake_write);
  void Watch();
  void Deliver(int signal);

  util::UniqueFd read_end_;   // signal numbers, one byte each, from the handler
  util::UniqueFd write_end_;  // what the handler writes to
  util::UniqueFd wake_read_;  // a byte on wake_write_ ends the watcher
  util::UniqueFd wake_write_;
  // Guards handler_, count_ and waiting_, and is held while the handler runs, so
  // signals reach it one at a time and in order. The handler must not call OnSignal.
  std::mutex mu_;
  Handler handler_;
  int count_ = 0;
  std::vector<int> waiting_;  // signals that came before a handler was set
  std::jthread watcher_;
};

}  // namespace orefold::platform
