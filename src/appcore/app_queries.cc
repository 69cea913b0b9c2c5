// The read-mostly operations behind the dashboard, the miner list and the log
// view. None makes a network request; only the miner history reads the
// database.
#include "appcore/app.h"
#include "appcore/explorer_link.h"
#include "coin/coins.h"
#include "database/buffer.h"
#include "database/db.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "modes/network_diff.h"
#include "proxysplit/router.h"
#include "stratum/server.h"
#include "upstream/client.h"
#include "util/clock.h"
#include "util/text.h"

namespace orefold::appcore {
namespace {

// One hour of history in 120-second buckets gives at most 30 points per miner.
constexpr std::chrono::hours kMinerHistorySpan{1};
constexpr std::int64_t kMinerHistoryBucketSeconds = 120;
// Limit passed to RecentBlocks for the found-blocks list.
constexpr std::int64_t kFoundBlocksListed = 200;
constexpr auto kDeviceHistorySpan = std::chrono::days(7);

// pools[0] is pool A and pools[1] is pool B. The per-pool network difficulty is only written when
// that pool's nbits convert; otherwise the field keeps what stats_ filled in.
void AddSplitStatus(miner::DashboardStats& stats, const proxysplit::Router& router) {
  const proxysplit::RouterStatus status = router.GetStatus();
  stats.split = true;
  stats.active_pool = status.active_pool;
  stats.split_percent_a = status.split_percent_a;
  stats.pool_a_healthy = status.pools[0].healthy;
  stats.pool_b_healthy = status.pools[1].healthy;
  stats.shares_fwd_a = status.pools[0].shares_fwd;
  stats.shares_fwd_b = status.pools[1].shares_fwd;
  // Client lookup may yield null, in which case that pool's difficulty is left untouched.
  if (const auto* client = router.Client("A")) stats.pool_a_diff = client->UpstreamDifficulty();
  if (const auto* client = router.Client("B")) stats.pool_b_diff = client->UpstreamDifficulty();
  if (const auto diff = modes::NetworkDiffFromNBits(status.pools[0].nbits))
    stats.network_diff_a = *diff;
  if (const auto diff = modes::NetworkDiffFromNBits(status.pools[1].nbits))
    stats.network_diff_b = *diff;
}

}  // namespace

miner::DashboardStats App::GetDashboardStats() const {
  const auto [server, pool, router] = CurrentServices();
  const modes::NetworkFigures network = chain_->Get();
  // With no server, zero active sessions and a not-running flag are passed to the aggregator.
  const auto active = server ? static_cast<std::int64_t>(server->SessionCount()) : 0;
  miner::DashboardStats stats = stats_->GetDashboardStats(
      active, network.difficulty, network.hashrate, network.height, server && server->IsRunning());
  const config::Settings settings = config_->Get();
  stats.mining_mode = settings.MiningMode;
  stats.coin_id = settings.Mining.Coin;
  stats.coin_symbol = coin::Get(settings.Mining.Coin).Symbol;
  if (server) stats.stratum_uptime_sec = server->UptimeSeconds();
  // Proxy figures and ping are filled only in proxy mode. In solo mode these fields keep the
  // aggregator's values.
  if (server && server->IsProxyMode()) {
    const stratum::ProxyDiagnostics diagnostics = server->GetProxyDiagnostics();
    stats.upstream_diff = diagnostics.upstream_diff;
    stats.proxy_shares_fwd = diagnostics.shares_fwd;
    stats.proxy_shares_accepted = diagnostics.shares_accepted;
    stats.proxy_shares_rejected = diagnostics.shares_rejected;
    stats.pool_ping_ms = server->AvgUpstreamLatencyMs();
  }
  if (router) AddSplitStatus(stats, *router);
  return stats;
}

std::vector<miner::MinerInfo> App::GetOfflineMiners() {
  const int hours =
      config_->Read([](const config::Settings& s) { return s.App.OfflineMinerHours; });
  // Zero or a negative number of hours turns the offline list off entirely.
  if (hours <= 0) return {};
  return offline_.List(util::RealClock().WallNow(), std::chrono::hours(hours));
}

bool App::ForgetMiner(const std::string& offline_id) {
  // The in-memory Forget alone decides the return value. The database removal is queued on the
  // buffer and runs later; its failure is not reported to this caller.
  const bool known = offline_.Forget(offline_id);
  constexpr std::string_view kPrefix = "offline:";
  // Only ids carrying the "offline:" prefix have a database key, which is the remainder:
  // "offline:rig7" removes worker "rig7".
  if (known && buffer_ && offline_id.starts_with(kPrefix)) {
    buffer_->Post([key = offline_id.substr(kPrefix.size())](database::DB& db) -> Status {
      if (auto removed = db.ForgetWorker(key); !removed) return std::unexpected(removed.error());
      return {};
    });
  }
  return known;
}

std::vector<DevicePoint> App::GetDeviceHistory(const std::string& address) const {
  if (!db_) return {};
  const auto since = util::RealClock().WallNow() - kDeviceHistorySpan;
  // Only the host part of the address is queried, over the last seven days, in Unix seconds.
  auto rows =
      db_->DeviceHistory(std::string(util::HostOfAddress(address)), util::UnixSeconds(since));
  // A database error is logged and returned as an empty list, which looks the same as having no
  // history.
  if (!rows) {
    if (log_) log_->Errorf("app", "device history: {}", rows.error().Message());
    return {};
  }
  std::vector<DevicePoint> points;
  points.reserve(rows->size());
  for (const auto& row : *rows)
    points.push_back({row.timestamp, row.temp, row.power, row.hashrate});
  return points;
}

std::vector<FoundBlockRow> App::GetFoundBlocks() const {
  if (!db_) return {};
  auto blocks = db_->RecentBlocks(kFoundBlocksListed);
  if (!blocks) {
    if (log_) log_->Errorf("app", "found blocks: {}", blocks.error().Message());
    return {};
  }
  // The explorer URL is read once and used to build every row's link.
  const std::string explorer =
      config_->Read([](const config::Settings& s) { return s.App.BlockExplorerURL; });
  std::vector<FoundBlockRow> rows;
  rows.reserve(blocks->size());
  for (const auto& b : *blocks) {
    rows.push_back({.Height = b.height,
                    .Hash = b.hash,
                    .Reward = b.reward,
                    .Time = b.timestamp,
                    .Worker = b.worker,
                    .Accepted = b.accepted,
                    .RejectReason = b.reject_reason,
                    .ExplorerURL = ExplorerLink(explorer, b.hash, b.height)});
  }
  return rows;
}

std::vector<miner::HashratePoint> App::GetHashrateHistory(const std::string& range) const {
  return stats_->GetHashrateHistory(range);
}

std::optional<std::vector<miner::HashratePoint>> App::GetMinerHashrateHistory(
    const std::string& miner_id) {
  // Unlike the device history, a missing database or a failed query gives nullopt, so the caller
  // can tell it apart from an empty hour.
  if (!db_) return std::nullopt;
  const auto since = util::RealClock().WallNow() - kMinerHistorySpan;
  auto rows =
      db_->MinerHashrateHistory(miner_id, util::UnixSeconds(since), kMinerHistoryBucketSeconds);
  if (!rows) {
    if (log_) log_->Errorf("app", "miner hashrate history: {}", rows.error().Message());
    return std::nullopt;
  }
  std::vector<miner::HashratePoint> points;
  points.reserve(rows->size());
  // Rows carry only a timestamp and hashrate; the third field is always 0.0.
  for (const auto& row : *rows) points.push_back({row.timestamp, row.hashrate, 0.0});
  return points;
}

std::vector<miner::MinerInfo> App::GetMiners() const {
  std::vector<miner::MinerInfo> miners = registry_->GetAll();
  // Stays empty when no server is running, so each miner keeps the current_diff the registry
  // holds.
  std::unordered_map<std::string, double> session_diffs;
  if (const auto server = CurrentServer(); server && server->IsRunning()) {
    session_diffs = server->SessionDifficulties();
  }
  const auto rates = stats_->EstimateMinerHashrates();
  for (auto& miner : miners) {
    const auto rate = rates.find(miner.id);
    // A miner with no estimate is shown at 0 rather than keeping an older value.
    miner.hashrate = rate == rates.end() ? 0 : rate->second;
    if (const auto it = session_diffs.find(miner.id); it != session_diffs.end()) {
      miner.current_diff = it->second;
    }
  }
  return miners;
}

Result<std::int64_t> App::ClearRejectedShares() {
  // The in-memory rejected count is reset first. This happens even with no database, and even when
  // the database clear below fails.
  stats_->ResetRejected();
  // With no database, zero rows are reported as cleared.
  if (!db_) return 0;
  const database::Removed removed = db_->ClearRejectedShares();
  if (!removed.status) return std::unexpected(removed.status.error());
  if (log_) log_->Infof("app", "cleared {} rejected shares from database", removed.rows);
  return removed.rows;
}

std::string App::GetMiningMode() const {
  const std::string mode = config_->Read([](const config::Settings& s) { return s.MiningMode; });
  // An unset mode is reported as "solo".
  return mode.empty() ? "solo" : mode;
}

std::optional<std::vector<logger::LogEntry>> App::GetRecentLogs(int count) const {
  if (!log_) return std::nullopt;
  return log_->GetEntries(count);
}

// The name is stored as given; the logger reads what it knows of it.
void App::SetLogLevel(const std::string& level) {
  if (log_) log_->SetLevel(level);
  // The level goes into the live settings. The result of the Save that follows is discarded.
  config_->Write([&](config::Settings& settings) { settings.App.LogLevel = level; });
  (void)config_->Save();
}

}  // namespace orefold::appcore
