/*
 * Runs each step on its own fixed period from one loop. Run puts each first due time one period
 * after the start and sleeps until the earliest; RunDue then runs every due step in order.
 */
#include "appcore/periodic_timers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orefold::appcore {

void PeriodicTimers::Add(Clock::duration period, std::function<void()> step) {
  timers_.push_back({period, Clock::time_point{}, std::move(step)});
}

void PeriodicTimers::Run(std::stop_token stop) {
  const Clock::time_point start = Clock::now();
  for (Timer& timer : timers_) timer.next_due = start + timer.period;
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  while (!stop.stop_requested() && !timers_.empty()) {
    const auto earliest = std::min_element(
        timers_.begin(), timers_.end(),
        [](const Timer& a, const Timer& b) { return a.next_due < b.next_due; });
    // Nothing notifies the variable; the wait ends at the due time or when stop is requested.
    if (wake.wait_until(lock, stop, earliest->next_due, [] { return false; }) ||
        stop.stop_requested()) {
      return;
    }
    RunDue(Clock::now());
  }
}

void PeriodicTimers::RunDue(Clock::time_point now) {
  for (Timer& timer : timers_) {
    if (timer.next_due > now) continue;
    timer.step();
    timer.next_due += timer.period;
    // Example: period 10 s, due at 10 s, now 45 s. The next due time of 20 s is behind, so it
    // becomes 45 s, the timer runs again on the next pass, and then at 55 s.
    if (timer.next_due < now) timer.next_due = now;  // one missed tick stays pending
  }
}

}  // namespace orefold::appcore
