// SerialWorker: one thread that runs posted tasks one at a time, in the order
// they were posted. The router hands it every pool event, so decisions and
// the hooks they fire never interleave, whichever client thread reported.
// Post and OnWorkerThread are safe from any thread; Stop from any thread but
// the worker's own (it joins).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orefold::proxysplit {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // False once Stop began: the task will never run.
  bool Post(std::function<void()> task);
  // Lets the running task finish, drops the ones still queued, joins.
  // Idempotent.
  void Stop();
  bool OnWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run(const std::stop_token& stop);

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
  std::jthread thread_;  // last: starts once the rest exists
};

}  // namespace orefold::proxysplit
