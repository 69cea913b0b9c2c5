/*
 * Sleeps until a deadline but lets a stop request wake it early, using a private mutex and
 * condition variable that exist only to give an interruptible wait.
 */
#include "node/stop_wait.h"

#include <condition_variable>
#include <mutex>

namespace orefold::node {

bool WaitUntilStopped(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  std::mutex mutex;
  std::condition_variable_any wakeup;
  std::unique_lock lock(mutex);
  // The predicate is always false, so the wait's result is false however it ends. stop_requested
  // is what tells a stop from a timeout.
  return wakeup.wait_until(lock, stop, deadline, [] { return false; }) || stop.stop_requested();
}

bool WaitForStopped(std::stop_token stop, std::chrono::steady_clock::duration duration) {
  return WaitUntilStopped(std::move(stop), std::chrono::steady_clock::now() + duration);
}

}  // namespace orefold::node
