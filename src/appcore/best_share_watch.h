// BestShareWatch: a new best share difficulty, all time, for the day (UTC) and
// per worker. Quiet at first (a fresh start beats every per-worker and daily
// best it has not seen yet) and then at most one event of each kind, and of
// each worker, per spacing; a new all-time best is not also told as the day's.
//
// Not thread-safe: the notifier calls it under its lock, with the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "appcore/notify_event.h"

namespace orefold::appcore {

class BestShareWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  BestShareWatch(TimePoint start, Duration quiet, Duration spacing)
      : quiet_until_(start + quiet), spacing_(spacing) {}

  // The all-time best read from the database at start-up.
  void Restore(double all_time_best) { all_time_ = all_time_best; }
  // `day`: days since the epoch (UTC) of the share.
  std::vector<NotifyEvent> Share(const std::string& worker, double difficulty, std::int64_t day,
                                 TimePoint now);

 private:
  // Whether an event under `key` may be raised now; records it when so.
  bool Allowed(const std::string& key, TimePoint now);

  const TimePoint quiet_until_;
  const Duration spacing_;
  double all_time_ = 0;
  double day_best_ = 0;
  std::int64_t day_ = 0;
  std::map<std::string, double> workers_;
  std::map<std::string, TimePoint> last_raised_;
};

}  // namespace orefold::appcore
