/*
 * Holds the live sessions' MinerInfo records behind a reader-writer lock. Register and Unregister
 * add and drop records by miner ID, RecordShare and the Update methods change one known record in
 * place, and the getters return copies. Changes to an unknown ID do nothing, so a session that has
 * gone away cannot come back through a late share or hash-rate update.
 */
#include "miner/registry.h"

#include <mutex>
#include <utility>

namespace orefold::miner {

Registry::Registry(const util::Clock& clock) : clock_(clock) {}

void Registry::Register(MinerInfo info) {
  std::unique_lock lock(mu_);
  // The key is copied out first, so the key does not depend on `info` after it has been moved into
  // the map.
  std::string id = info.id;
  miners_.insert_or_assign(std::move(id), std::move(info));
}

void Registry::Unregister(const std::string& id) {
  std::unique_lock lock(mu_);
  miners_.erase(id);
}

void Registry::Clear() {
  std::unordered_map<std::string, MinerInfo> old;
  {
    std::unique_lock lock(mu_);
    // Swapping leaves the map empty at once and moves the records' destruction past the unlock, so
    // the exclusive hold stays short.
    old.swap(miners_);
  }  // the old records are freed outside the lock
}

std::optional<MinerInfo> Registry::Get(const std::string& id) const {
  std::shared_lock lock(mu_);
  const auto it = miners_.find(id);
  if (it == miners_.end()) return std::nullopt;
  return it->second;
}

std::vector<MinerInfo> Registry::GetAll() const {
  std::shared_lock lock(mu_);
  std::vector<MinerInfo> all;
  all.reserve(miners_.size());
  for (const auto& [id, info] : miners_) all.push_back(info);
  return all;
}

std::int64_t Registry::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<std::int64_t>(miners_.size());
}

void Registry::RecordShare(const std::string& id, double difficulty, bool accepted) {
  // The clock is read before the lock is taken, so the exclusive hold covers only the map update.
  const util::WallTime now = clock_.WallNow();
  std::unique_lock lock(mu_);
  const auto it = miners_.find(id);
  if (it == miners_.end()) return;
  MinerInfo& info = it->second;
  // A rejected share never changes best_difficulty. Both kinds stamp last_share_time.
  if (accepted) {
    ++info.shares_accepted;
    if (difficulty > info.best_difficulty) info.best_difficulty = difficulty;
  } else {
    ++info.shares_rejected;
  }
  info.last_share_time = now;
}

void Registry::UpdateDifficulty(const std::string& id, double difficulty) {
  std::unique_lock lock(mu_);
  // The lookup and the assignment happen under one exclusive hold; an unknown ID is skipped.
  if (const auto it = miners_.find(id); it != miners_.end()) it->second.current_diff = difficulty;
}

void Registry::UpdateHashrate(const std::string& id, double hashrate) {
  std::unique_lock lock(mu_);
  if (const auto it = miners_.find(id); it != miners_.end()) it->second.hashrate = hashrate;
}

}  // namespace orefold::miner
