// Registry: the miners connected to the Stratum server right now, one MinerInfo
// per session, keyed by the session's miner ID. It keeps per-session counters
// only; totals that survive restarts live in the StatsAggregator.
//
// Thread safety: every method is safe from any thread. One reader-writer lock
// guards the map; reads take it shared, changes exclusively. No method calls out
// or takes another lock while holding it. Records go in and come out by copy.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "miner/miner_info.h"
#include "util/clock.h"

namespace orefold::miner {

class Registry {
 public:
  // `clock` stamps LastShareTime and must outlive the registry.
  explicit Registry(const util::Clock& clock = util::RealClock());

  // Stores a copy under info.id, replacing any record with that ID whole.
  void Register(MinerInfo info);
  // Unknown IDs are ignored.
  void Unregister(const std::string& id);
  void Clear();

  std::optional<MinerInfo> Get(const std::string& id) const;
  // Unordered; callers that need an order sort.
  std::vector<MinerInfo> GetAll() const;
  std::int64_t Count() const;

  // Counts one share of a known session and stamps LastShareTime; an accepted
  // share raises BestDifficulty when strictly higher. Unknown IDs are dropped
  // silently (the session may already be gone).
  void RecordShare(const std::string& id, double difficulty, bool accepted);
  void UpdateDifficulty(const std::string& id, double difficulty);
  void UpdateHashrate(const std::string& id, double hashrate);

 private:
  const util::Clock& clock_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, MinerInfo> miners_;  // guarded by mu_
};

}  // namespace orefold::miner
