/*
 * Holds one fleet power reading for max_age and runs the caller's query only when the reading is
 * missing or stale, with the lock released while the query runs.
 */
#include "miner/power_cache.h"

namespace orefold::miner {

FleetPowerCache::FleetPowerCache(const util::Clock& clock, std::chrono::seconds max_age)
    : clock_(clock), max_age_(max_age) {}

bool FleetPowerCache::StaleLocked(util::MonoTime now) const {
  return !filled_at_ || now - *filled_at_ > max_age_;
}

FleetPowerStats FleetPowerCache::Get(const std::function<FleetPowerStats()>& query) {
  {
    std::lock_guard lock(mu_);
    if (!StaleLocked(clock_.Now())) return reading_;
  }
  FleetPowerStats fresh = query();
  std::lock_guard lock(mu_);
  util::MonoTime now = clock_.Now();
  // A second check under the lock: when another caller stored a reading while this query ran, that
  // one stays and is returned.
  if (StaleLocked(now)) {
    reading_ = fresh;
    filled_at_ = now;
  }
  return reading_;
}

}  // namespace orefold::miner
