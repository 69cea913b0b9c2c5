// PeriodicTimers: several fixed-period steps run one after another on the
// calling thread until a stop is requested. Each timer runs from the start,
// independent of the others; a tick that falls due while steps run waits for
// them, and ticks missed beyond one per timer are dropped (a slow step never
// causes a burst of catch-up runs).
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <vector>

namespace orefold::appcore {

class PeriodicTimers {
 public:
  using Clock = std::chrono::steady_clock;

  // Precondition: period above zero.
  void Add(Clock::duration period, std::function<void()> step);
  // Returns when `stop` is requested; a step under way finishes first.
  void Run(std::stop_token stop);

 private:
  struct Timer {
    Clock::duration period;
    Clock::time_point next_due;
    std::function<void()> step;
  };
  void RunDue(Clock::time_point now);

  std::vector<Timer> timers_;
};

}  // namespace orefold::appcore
