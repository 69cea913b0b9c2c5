/*
 * Keeps the last known state of miners whose connection ended, keyed by an ID built from the
 * worker name, or from the host of the address when the name is empty. Add stores or replaces an
 * entry, Remove drops it when the same miner reconnects, and List prunes expired entries before
 * returning the rest newest first.
 */
#include "miner/offline_miners.h"

#include <algorithm>
#include <utility>

#include "util/text.h"

namespace orefold::miner {

// Two miners with the same worker name share one ID, so the later Add replaces the earlier entry.
std::string OfflineMiners::OfflineID(const MinerInfo& miner) {
  const std::string_view key =
      miner.worker_name.empty() ? util::HostOfAddress(miner.ip_address) : miner.worker_name;
  return "offline:" + std::string(key);
}

// The miner is taken by value so it can be stamped and moved into the map. Its ID, offline flag,
// last-seen time and zero hash rate are set before locking, which keeps the locked part to the
// insert.
void OfflineMiners::Add(MinerInfo miner, util::WallTime at) {
  std::string id = OfflineID(miner);
  miner.id = id;
  miner.offline = true;
  miner.last_seen = at;
  miner.hashrate = 0;
  std::lock_guard lock(mu_);
  miners_.insert_or_assign(std::move(id), std::move(miner));
}

void OfflineMiners::Remove(const MinerInfo& miner) {
  std::lock_guard lock(mu_);
  miners_.erase(OfflineID(miner));
}

bool OfflineMiners::Forget(const std::string& offline_id) {
  std::lock_guard lock(mu_);
  return miners_.erase(offline_id) > 0;
}

std::vector<MinerInfo> OfflineMiners::List(util::WallTime now, std::chrono::seconds keep) {
  std::vector<MinerInfo> listed;
  {
    std::lock_guard lock(mu_);
    // Entries exactly `keep` old are kept, because only a strictly greater age is erased; pruning
    // happens here rather than on a timer.
    std::erase_if(miners_, [&](const auto& entry) { return now - entry.second.last_seen > keep; });
    for (const auto& [id, miner] : miners_) listed.push_back(miner);
  }
  // Ties in last_seen fall back to the ID, so the order stays the same between calls even though
  // the map's own order can change.
  std::ranges::sort(listed, [](const MinerInfo& a, const MinerInfo& b) {
    return a.last_seen > b.last_seen || (a.last_seen == b.last_seen && a.id < b.id);
  });
  return listed;
}

}  // namespace orefold::miner
