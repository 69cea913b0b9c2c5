// StatsAggregator: server-wide mining statistics in memory. It keeps the
// cumulative totals (shares, best difficulty, blocks), a bounded list of recent
// accepted shares from which the fleet and per-miner hash rates and the share
// rate are estimated over a 600-second window, and the hash-rate history that
// the dashboard chart draws.
//
// Thread safety: every method is safe from any thread. One reader-writer lock
// guards all state; estimates and reads take it shared, recording and resetting
// take it exclusively, each once and briefly. Results are copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "miner/stats_records.h"
#include "util/clock.h"

namespace orefold::miner {

class StatsAggregator {
 public:
  static constexpr std::size_t kDefaultMaxHistory = 10080;  // seven days at one point a minute
  static constexpr std::size_t kDefaultMaxRecords = 10000;

  // `clock` must outlive the aggregator; window arithmetic uses its monotonic
  // time, history timestamps its wall time.
  explicit StatsAggregator(const util::Clock& clock = util::RealClock(),
                           std::size_t max_history = kDefaultMaxHistory,
                           std::size_t max_records = kDefaultMaxRecords);

  // Rejected: counts it. Accepted: counts it and, when session_diff > 0, adds a
  // share record (dropping the oldest beyond capacity) and a pool share.
  void RecordShare(const std::string& miner_id, double session_diff, bool accepted);
  void RecordBestDifficulty(double difficulty);
  void RecordBlock();
  // Appends a history point stamped now (dropping the oldest beyond capacity).
  void RecordHashrate(double hashrate, double shares_per_second);

  double EstimateHashrate() const;                                  // fleet, H/s
  double EstimateShareRate() const;                                 // accepted shares/s
  double EstimateMinerHashrate(const std::string& miner_id) const;  // H/s
  // Every miner's hash rate (H/s) from one walk of the window, for callers
  // that need all of them (one EstimateMinerHashrate per miner walks the
  // window once each). A miner without a share in the window is absent: 0.
  std::unordered_map<std::string, double> EstimateMinerHashrates() const;

  // Range "1h", "6h", "24h" or "7d"; any other key means 24 hours. Points at or
  // after the cut-off, oldest first.
  std::vector<HashratePoint> GetHashrateHistory(std::string_view range) const;
  // Fills the statistical core; the other fields stay zero or empty.
  DashboardStats GetDashboardStats(std::int64_t active_miners, double network_difficulty,
                                   double network_hashrate, std::int64_t block_height,
                                   bool stratum_running) const;
  CumulativeTotals GetCumulativeStats() const;

  // Replaces the totals; a non-empty history replaces the stored one (newest
  // points kept up to capacity), an empty one leaves it alone.
  void LoadFromDB(const CumulativeTotals& totals, std::vector<HashratePoint> history);
  // Drops every share record of one miner, keeping the others in order.
  void EvictSession(const std::string& miner_id);
  void ResetRejected();
  void ClearShareRecords();

 private:
  struct ShareRecord {
    util::MonoTime time;
    std::string miner_id;
    double difficulty;
  };
  struct WindowSum {
    util::MonoTime now;
    double difficulty = 0;
    std::size_t count = 0;
    util::MonoTime oldest;
  };

  // Callers hold mu_ (either side). A null miner_id counts every miner.
  WindowSum SumWindow(const std::string* miner_id) const;
  static double SpanSeconds(const WindowSum& sum);
  static double HashrateOf(const WindowSum& sum);
  static double ShareRateOf(const WindowSum& sum);

  const util::Clock& clock_;
  const std::size_t max_history_;
  const std::size_t max_records_;
  mutable std::shared_mutex mu_;
  // All guarded by mu_.
  std::deque<HashratePoint> history_;  // oldest first
  CumulativeTotals totals_;
  std::uint64_t pool_shares_ = 0;    // not persisted
  std::deque<ShareRecord> records_;  // oldest first
};

}  // namespace orefold::miner
