/*
 * A jthread sleeps until each multiple of the bound after construction, then reports the step last
 * passed to Enter with the time elapsed. The destructor requests stop, which wakes the wait, and
 * joins before members go away.
 */
#include "util/stall_watch.h"

namespace orefold::util {

StallWatch::StallWatch(std::chrono::milliseconds bound, Report report)
    : bound_(bound),
      report_(std::move(report)),
      thread_([this](std::stop_token stop) { Watch(stop); }) {}

StallWatch::~StallWatch() {
  thread_.request_stop();
  thread_.join();
}

void StallWatch::Enter(std::string step) {
  std::lock_guard lock(mu_);
  step_ = std::move(step);
}

void StallWatch::Watch(std::stop_token stop) {
  auto next = start_ + bound_;
  std::unique_lock lock(mu_);
  for (;;) {
    // Wakes only for the stop or the next bound.
    wake_.wait_until(lock, stop, next, [] { return false; });
    if (stop.stop_requested()) return;
    const std::string step = step_;
    // Unlocked during the report so Enter does not block on a slow report.
    lock.unlock();
    report_(step, std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now() - start_));
    lock.lock();
    // Deadlines step from the previous deadline, not from the report's end: a 5 s bound reports at
    // 5, 10, 15 s.
    next += bound_;
  }
}

}  // namespace orefold::util
