// Statistics that outlive the process: restored from the database at start-up
// and saved periodically and at shutdown.
#include <algorithm>
#include <chrono>

#include "appcore/app.h"
#include "database/db.h"
#include "miner/stats_aggregator.h"
#include "util/clock.h"

namespace orefold::appcore {
namespace {

// Hashrate rows older than seven days are left in the database and are not loaded into memory.
constexpr auto kRestoredHistory = std::chrono::days(7);

}  // namespace

// Totals are loaded first, and a failure there stops before any history is read. A history failure
// is only logged, and the totals are still restored.
void App::LoadStatsFromDB() {
  if (!db_) return;
  auto totals = db_->LoadCumulativeStats();
  if (!totals) {
    if (log_) log_->Errorf("app", "failed to load cumulative stats: {}", totals.error().Message());
    return;  // totals_restored_ stays false: zeros must not overwrite what is stored
  }
  // Set only after the totals have loaded. SaveCumulativeStats refuses to write until this is
  // true.
  totals_restored_ = true;
  const auto cutoff = util::RealClock().WallNow() - kRestoredHistory;
  auto rows = db_->LoadHashrateHistory(util::UnixSeconds(cutoff));
  if (!rows) {
    if (log_) log_->Errorf("app", "failed to load hashrate history: {}", rows.error().Message());
    // An empty history lets the totals still reach stats_ below.
    rows = std::vector<database::HashrateEntry>{};
  }
  std::vector<miner::HashratePoint> points;
  points.reserve(rows->size());
  for (const auto& row : *rows)
    points.push_back({row.timestamp, row.hashrate, row.shares_per_second});
  const std::size_t point_count = points.size();
  stats_->LoadFromDB({totals->total_accepted, totals->total_rejected, totals->blocks_found,
                      totals->best_difficulty},
                     std::move(points));
  if (log_) {
    log_->Infof("app", "restored stats: {} accepted, {} rejected, {} blocks, {} hashrate points",
                totals->total_accepted, totals->total_rejected, totals->blocks_found, point_count);
  }
}

// Miners seen within the offline window before the restart come back as offline
// until they reconnect.
void App::LoadOfflineMinersFromDB() {
  if (!db_) return;
  const int hours =
      config_->Read([](const config::Settings& s) { return s.App.OfflineMinerHours; });
  // A zero or negative OfflineMinerHours turns off restoring offline miners.
  if (hours <= 0) return;
  const auto since = util::RealClock().WallNow() - std::chrono::hours(hours);
  auto sessions = db_->LastSessionPerWorker(util::UnixSeconds(since));
  if (!sessions) {
    if (log_) log_->Errorf("app", "failed to load offline miners: {}", sessions.error().Message());
    return;
  }
  for (const auto& s : *sessions) {
    miner::MinerInfo miner;
    miner.worker_name = s.worker;
    miner.ip_address = s.ip_address;
    // The database holds Unix seconds; adding them to a default WallTime turns them into a time
    // point.
    miner.connected_at = util::WallTime{} + std::chrono::seconds(s.connected_at);
    // Last seen is the later of the connect and disconnect times. For example, connected_at 1000
    // with disconnected_at 0 gives 1000.
    const std::int64_t seen = std::max(s.connected_at, s.disconnected_at);
    offline_.Add(std::move(miner), util::WallTime{} + std::chrono::seconds(seen));
  }
}

void App::SaveCumulativeStats() {
  // This never saves before totals were restored, so a failed load cannot replace the stored
  // totals with fresh counts.
  if (!db_ || !totals_restored_) return;
  const auto totals = stats_->GetCumulativeStats();
  auto saved = db_->SaveCumulativeStats(
      {totals.total_accepted, totals.total_rejected, totals.best_difficulty, totals.blocks_found});
  if (!saved && log_) {
    log_->Errorf("app", "failed to save cumulative stats: {}", saved.error().Message());
  }
}

}  // namespace orefold::appcore
