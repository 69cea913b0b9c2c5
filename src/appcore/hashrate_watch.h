// HashrateWatch: the fleet's hash rate below a set percentage of its average
// over the last hour for ten minutes in a row, and its recovery. The average
// it is compared with is taken when the drop begins, so that the low samples
// do not pull it down.
//
// Not thread-safe: the notifier calls it under its lock, with the time.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <utility>

#include "appcore/notify_event.h"

namespace orefold::appcore {

class HashrateWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  HashrateWatch(Duration window, Duration hold) : window_(window), hold_(hold) {}

  // One sample; `percent` 0 turns the watch off.
  std::optional<NotifyEvent> Sample(double hashrate, int percent, TimePoint now);

 private:
  double Average() const;

  const Duration window_;
  const Duration hold_;
  std::deque<std::pair<TimePoint, double>> samples_;
  std::optional<TimePoint> below_since_;
  double baseline_ = 0;
  bool raised_ = false;
};

}  // namespace orefold::appcore
