/*
 * Tracks, per worker name, open sessions, the last share time and the expected share interval, and
 * turns them into offline and back-online changes. Connected and Disconnected only count sessions,
 * Share records activity and reports a return, and Check marks silent or disconnected miners
 * offline. Check skips a miner already offline and only a share clears the flag, so each episode
 * yields one change each way.
 */
#include "appcore/offline_detector.h"

#include <algorithm>

namespace orefold::appcore {

void OfflineDetector::Connected(const std::string& worker, TimePoint now) {
  auto [it, added] = miners_.try_emplace(worker);
  Miner& miner = it->second;
  if (added) miner.last_share = now;  // a new miner gets its full allowance from now
  ++miner.sessions;
}

void OfflineDetector::Disconnected(const std::string& worker, TimePoint now) {
  const auto it = miners_.find(worker);
  // Unknown workers and extra disconnects are ignored, so the session count never goes below zero.
  if (it == miners_.end() || it->second.sessions == 0) return;
  if (--it->second.sessions == 0) it->second.disconnected_at = now;
}

std::optional<MinerChange> OfflineDetector::Share(const std::string& worker,
                                                  std::chrono::duration<double> expected_interval,
                                                  TimePoint now) {
  Miner& miner = miners_[worker];
  const auto silent = now - miner.last_share;
  miner.last_share = now;
  // A zero interval keeps the previous estimate.
  if (expected_interval.count() > 0) miner.expected = expected_interval;
  if (!miner.offline) return std::nullopt;
  miner.offline = false;
  return MinerChange{.worker = worker, .online = true, .silent_for = silent};
}

std::chrono::steady_clock::duration OfflineDetector::SilenceLimit(const Miner& miner) const {
  const auto from_interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      miner.expected * limits_.interval_factor);
  return std::max(limits_.min_silence, from_interval);
}

std::vector<MinerChange> OfflineDetector::Check(TimePoint now) {
  std::vector<MinerChange> changes;
  for (auto& [worker, miner] : miners_) {
    if (miner.offline) continue;
    const auto silent = now - miner.last_share;
    const bool gone = miner.sessions == 0 && now - miner.disconnected_at >= limits_.reconnect_grace;
    const bool quiet = silent >= SilenceLimit(miner);
    if (!gone && !quiet) continue;
    miner.offline = true;
    changes.push_back({.worker = worker,
                       .online = false,
                       .reason = gone ? "disconnected" : "no shares",
                       .silent_for = silent});
  }
  return changes;
}

}  // namespace orefold::appcore
