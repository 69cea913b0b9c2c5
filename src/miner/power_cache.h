// FleetPowerCache: the last fleet power reading, kept for a while so that a
// view polled every few seconds contacts the devices about twice a minute.
//
// Thread safety: Get is safe from any thread. The lock guards the reading and
// its time only; it is never held while `query` runs, so two callers that find
// the reading stale may both query, and the later one does not replace a
// reading that became fresh meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "miner/discovery_records.h"
#include "util/clock.h"

namespace orefold::miner {

class FleetPowerCache {
 public:
  // `clock` must outlive the cache.
  explicit FleetPowerCache(const util::Clock& clock = util::RealClock(),
                           std::chrono::seconds max_age = std::chrono::seconds(30));

  // The cached reading. When there is none, or it is more than max_age old,
  // `query` runs first and its result is stored unless a fresh one was stored
  // while it ran.
  FleetPowerStats Get(const std::function<FleetPowerStats()>& query);

 private:
  bool StaleLocked(util::MonoTime now) const;

  const util::Clock& clock_;
  const std::chrono::seconds max_age_;
  mutable std::mutex mu_;
  FleetPowerStats reading_;                  // guarded by mu_
  std::optional<util::MonoTime> filled_at_;  // guarded by mu_; empty until the first store
};

}  // namespace orefold::miner
