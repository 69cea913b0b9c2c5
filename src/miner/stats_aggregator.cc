/*
 * Keeps the server-wide statistics: cumulative totals, a capped deque of accepted-share records
 * with monotonic times, and a capped deque of wall-clock hash-rate points. The estimators sum the
 * share records from the last 600 seconds and divide by the time from the oldest counted share to
 * now, bounded below by 30 s and above by 600 s. GetDashboardStats reads every figure under one
 * shared hold and then derives the time-to-block and the daily chance from the fleet rate.
 * LoadFromDB restores the totals and the history; share records and pool_shares_ start empty.
 */
#include "miner/stats_aggregator.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace orefold::miner {
namespace {

using std::chrono::seconds;

// The estimate window is also limited by max_records_: at a high share rate the oldest records are
// dropped before they are 600 s old, so the window then covers only the records kept.
constexpr seconds kWindow{600};
// A young window is stretched to at least this, so a first lucky share does
// not read as an enormous hash rate.
constexpr double kMinSpanSeconds = 30;

// For example, "6h" gives 21600 s, while "30d" or "" falls through to 86400 s.
std::int64_t RangeSeconds(std::string_view range) {
  if (range == "1h") return 3600;
  if (range == "6h") return 21600;
  if (range == "7d") return 604800;
  return 86400;  // "24h" and any unknown key
}

}  // namespace

StatsAggregator::StatsAggregator(const util::Clock& clock, std::size_t max_history,
                                 std::size_t max_records)
    : clock_(clock), max_history_(max_history), max_records_(max_records) {}

void StatsAggregator::RecordShare(const std::string& miner_id, double session_diff, bool accepted) {
  const util::MonoTime now = clock_.Now();
  std::unique_lock lock(mu_);
  // Rejected shares only raise the counter and never enter the records, so they do not count
  // toward any rate.
  if (!accepted) {
    ++totals_.total_rejected;
    return;
  }
  ++totals_.total_accepted;
  // An accepted share with zero or negative difficulty is counted in total_accepted but adds no
  // record or pool share.
  if (session_diff <= 0) return;
  ++pool_shares_;
  records_.push_back({now, miner_id, session_diff});
  // Since the cap is checked after each push, the deque holds at most max_records_ records, the
  // newest ones.
  if (records_.size() > max_records_) records_.pop_front();
}

void StatsAggregator::RecordBestDifficulty(double difficulty) {
  std::unique_lock lock(mu_);
  if (difficulty > totals_.best_difficulty) totals_.best_difficulty = difficulty;
}

void StatsAggregator::RecordBlock() {
  std::unique_lock lock(mu_);
  ++totals_.blocks_found;
}

void StatsAggregator::RecordHashrate(double hashrate, double shares_per_second) {
  const std::int64_t now = util::UnixSeconds(clock_.WallNow());
  std::unique_lock lock(mu_);
  history_.push_back({now, hashrate, shares_per_second});
  // With the default cap of 10080 points, the oldest point is dropped once the deque goes past
  // that size.
  if (history_.size() > max_history_) history_.pop_front();
}

double StatsAggregator::EstimateHashrate() const {
  std::shared_lock lock(mu_);
  return HashrateOf(SumWindow(nullptr));
}

double StatsAggregator::EstimateShareRate() const {
  std::shared_lock lock(mu_);
  return ShareRateOf(SumWindow(nullptr));
}

double StatsAggregator::EstimateMinerHashrate(const std::string& miner_id) const {
  std::shared_lock lock(mu_);
  return HashrateOf(SumWindow(&miner_id));
}

// All the per-miner sums start from a copy of `start`, so they share the same `now`. Each sum's
// `oldest` is overwritten on every step of the backward walk and ends as that miner's earliest
// share in the window.
std::unordered_map<std::string, double> StatsAggregator::EstimateMinerHashrates() const {
  std::shared_lock lock(mu_);
  WindowSum start;
  start.now = clock_.Now();
  const util::MonoTime cutoff = start.now - kWindow;
  std::unordered_map<std::string, WindowSum> sums;
  for (auto it = records_.rbegin(); it != records_.rend() && it->time >= cutoff; ++it) {
    WindowSum& sum = sums.try_emplace(it->miner_id, start).first->second;
    sum.difficulty += it->difficulty;
    ++sum.count;
    sum.oldest = it->time;
  }
  std::unordered_map<std::string, double> rates;
  rates.reserve(sums.size());
  for (const auto& [miner_id, sum] : sums) rates.emplace(miner_id, HashrateOf(sum));
  return rates;
}

StatsAggregator::WindowSum StatsAggregator::SumWindow(const std::string* miner_id) const {
  WindowSum sum;
  sum.now = clock_.Now();
  const util::MonoTime cutoff = sum.now - kWindow;
  // Records are in time order: walk back from the newest and stop at the edge.
  for (auto it = records_.rbegin(); it != records_.rend() && it->time >= cutoff; ++it) {
    if (miner_id != nullptr && it->miner_id != *miner_id) continue;
    sum.difficulty += it->difficulty;
    ++sum.count;
    sum.oldest = it->time;
  }
  return sum;
}

// The span runs from the oldest counted share to now, not from the window edge. For example, one
// share 5 s ago gives an elapsed time of 5 s, which is raised to 30 s.
double StatsAggregator::SpanSeconds(const WindowSum& sum) {
  const std::chrono::duration<double> elapsed = sum.now - sum.oldest;
  const double capped = std::min(elapsed.count(), static_cast<double>(kWindow.count()));
  return std::max(capped, kMinSpanSeconds);
}

// For example, shares of total difficulty 300 whose oldest is 100 s old give 300 × 4294967296 /
// 100 ≈ 1.29e10 H/s. An empty window returns 0 before SpanSeconds is reached, so an unset `oldest`
// is never used.
double StatsAggregator::HashrateOf(const WindowSum& sum) {
  if (sum.difficulty == 0) return 0;
  return sum.difficulty * kHashesPerDifficulty / SpanSeconds(sum);
}

double StatsAggregator::ShareRateOf(const WindowSum& sum) {
  if (sum.count == 0) return 0;
  return static_cast<double>(sum.count) / SpanSeconds(sum);
}

std::vector<HashratePoint> StatsAggregator::GetHashrateHistory(std::string_view range) const {
  // The cut-off is taken from the wall clock before locking. Points are kept if their timestamp is
  // at or after it, and come out in stored order, oldest first.
  const std::int64_t cutoff = util::UnixSeconds(clock_.WallNow()) - RangeSeconds(range);
  std::shared_lock lock(mu_);
  std::vector<HashratePoint> points;
  for (const HashratePoint& point : history_) {
    if (point.timestamp >= cutoff) points.push_back(point);
  }
  return points;
}

DashboardStats StatsAggregator::GetDashboardStats(std::int64_t active_miners,
                                                  double network_difficulty,
                                                  double network_hashrate,
                                                  std::int64_t block_height,
                                                  bool stratum_running) const {
  DashboardStats stats;
  stats.active_miners = active_miners;
  stats.network_difficulty = network_difficulty;
  stats.network_hashrate = network_hashrate;
  stats.block_height = block_height;
  stats.stratum_running = stratum_running;
  {
    std::shared_lock lock(mu_);  // one hold, so the figures agree with each other
    const WindowSum window = SumWindow(nullptr);
    stats.total_hashrate = HashrateOf(window);
    stats.shares_per_second = ShareRateOf(window);
    stats.shares_accepted = totals_.total_accepted;
    stats.shares_rejected = totals_.total_rejected;
    stats.pool_shares = pool_shares_;
    stats.best_difficulty = totals_.best_difficulty;
    stats.blocks_found = totals_.blocks_found;
  }
  // These derived figures use only the copied values, so they are computed after the lock is
  // released.
  stats.est_time_to_block = EstimateTimeToBlock(stats.total_hashrate, network_difficulty);
  stats.block_chance = BlockChanceWithinDay(stats.est_time_to_block);
  return stats;
}

CumulativeTotals StatsAggregator::GetCumulativeStats() const {
  std::shared_lock lock(mu_);
  return totals_;
}

void StatsAggregator::LoadFromDB(const CumulativeTotals& totals,
                                 std::vector<HashratePoint> history) {
  // Only the newest max_history_ points are kept. The trim runs before the lock, so the exclusive
  // hold covers only the assignment.
  if (history.size() > max_history_) {
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(max_history_));
  }
  std::unique_lock lock(mu_);
  // The share records and pool_shares_ are left as they are, so rates from the current run
  // continue after a load.
  totals_ = totals;
  if (!history.empty()) history_.assign(history.begin(), history.end());
}

void StatsAggregator::EvictSession(const std::string& miner_id) {
  std::unique_lock lock(mu_);
  // erase_if on the deque keeps the remaining records in time order, which SumWindow's early stop
  // depends on.
  std::erase_if(records_, [&](const ShareRecord& r) { return r.miner_id == miner_id; });
}

void StatsAggregator::ResetRejected() {
  std::unique_lock lock(mu_);
  totals_.total_rejected = 0;
}

void StatsAggregator::ClearShareRecords() {
  std::unique_lock lock(mu_);
  records_.clear();
}

}  // namespace orefold::miner
