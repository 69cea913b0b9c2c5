// OfflineMiners: miners whose connection ended, kept for a while so that a board
// that stopped is noticed on the Miners view. One entry per worker name (the
// host address for a miner without one); a reconnect under the same name takes the
// entry back, so a miner is listed once, online or offline.
//
// Thread safety: every method is safe from any thread (one lock guards the map).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "miner/miner_info.h"
#include "util/clock.h"

namespace orefold::miner {

class OfflineMiners {
 public:
  // The ID an offline entry of `miner` is listed under ("offline:" + its key).
  static std::string OfflineID(const MinerInfo& miner);

  // Keeps the last state of a miner that went away `at` that time.
  void Add(MinerInfo miner, util::WallTime at);
  // The miner is back: its offline entry goes.
  void Remove(const MinerInfo& miner);
  // By offline ID; false when there was no such entry.
  bool Forget(const std::string& offline_id);
  // Entries seen within `keep` of `now`, newest first; older ones are dropped.
  std::vector<MinerInfo> List(util::WallTime now, std::chrono::seconds keep);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, MinerInfo> miners_;  // by offline ID; guarded by mu_
};

}  // namespace orefold::miner
