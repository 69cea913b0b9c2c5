// The metrics page's figures, taken from the same sources as the dashboard
// (GetDashboardStats, the statistics' per-miner estimates, the registry), plus
// the event counters, the share-check histogram, the pools and the database.
// Runs on the metrics server's thread; makes no network request.
#include "appcore/app.h"
#include "database/db.h"
#include "metrics/render.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "proxysplit/router.h"
#include "stratum/server.h"
#include "upstream/client.h"
#include "version/version.h"

namespace orefold::appcore {
namespace {

// Worker name to hash rate; several connections of one worker add up in the page.
metrics::NamedValues WorkerHashrates(const miner::Registry& registry,
                                     const miner::StatsAggregator& stats) {
  // Estimates are keyed by session id. A registered session with no estimate yet reports 0, and a
  // session without a worker name is listed under its id.
  const auto rates = stats.EstimateMinerHashrates();
  metrics::NamedValues workers;
  for (const auto& miner : registry.GetAll()) {
    const auto rate = rates.find(miner.id);
    workers.emplace_back(miner.worker_name.empty() ? miner.id : miner.worker_name,
                         rate == rates.end() ? 0 : rate->second);
  }
  return workers;
}

// The router's first pool is labelled A and every later one B.
std::vector<metrics::PoolFigures> SplitPools(const proxysplit::Router& router) {
  const proxysplit::RouterStatus status = router.GetStatus();
  std::vector<metrics::PoolFigures> pools;
  for (std::size_t i = 0; i < status.pools.size(); ++i) {
    const proxysplit::PoolStatus& pool = status.pools[i];
    pools.push_back({.label = i == 0 ? "A" : "B",
                     .connected = pool.connected,
                     .healthy = pool.healthy,
                     .shares_forwarded = pool.shares_fwd,
                     .difficulty = pool.upstream_diff});
  }
  return pools;
}

// A pool counts as healthy only when it is both connected and authorized. The forwarded shares
// come from the dashboard figures, not from the client.
metrics::PoolFigures SharedPool(const upstream::Client& pool, const miner::DashboardStats& stats) {
  const bool connected = pool.IsConnected();
  return {.label = "A",
          .connected = connected,
          .healthy = connected && pool.IsAuthorized(),
          .shares_forwarded = stats.proxy_shares_fwd,
          .difficulty = pool.UpstreamDifficulty()};
}

// These are copied one to one, so the metrics page shows the same numbers as the dashboard
// snapshot taken in MetricsText.
void CopyDashboard(const miner::DashboardStats& stats, metrics::MetricsSnapshot& s) {
  s.stratum_uptime_sec = stats.stratum_uptime_sec;
  s.stratum_running = stats.stratum_running;
  s.mining_mode = stats.mining_mode;
  s.coin = stats.coin_id;
  s.miners_connected = stats.active_miners;
  s.total_hashrate = stats.total_hashrate;
  s.shares_accepted = stats.shares_accepted;
  s.shares_rejected = stats.shares_rejected;
  s.best_difficulty = stats.best_difficulty;
  s.blocks_found = stats.blocks_found;
  s.network_height = stats.block_height;
  s.network_difficulty = stats.network_difficulty;
  s.network_hashrate = stats.network_hashrate;
}

}  // namespace

// Built fresh on every call from one dashboard snapshot, so the copied figures agree with one
// another.
std::string App::MetricsText() const {
  const miner::DashboardStats stats = GetDashboardStats();
  metrics::MetricsSnapshot s;
  s.version = std::string(version::Version);
  // Measured on the steady clock since started_at_, so wall-clock changes do not move it. The
  // value is truncated to whole seconds.
  s.process_uptime_sec = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_at_)
                             .count();
  CopyDashboard(stats, s);
  s.worker_hashrates = WorkerHashrates(*registry_, *stats_);
  s.events = events_.Snapshot();
  const auto [server, pool, router] = CurrentServices();
  // With a router, its pools are listed, and pool latencies 0 and 1 come from the server as A and
  // B. Without a router, only proxy mode reports a single pool A with the dashboard's ping. Any
  // other mode reports neither pools nor latencies.
  if (router) {
    s.pools = SplitPools(*router);
    if (server) {
      // Latency needs the server as well as the router. Without a server the pools are still
      // listed but no latency is given.
      s.upstream_latency_ms = {{"A", server->PoolLatencyMs(0)}, {"B", server->PoolLatencyMs(1)}};
    }
  } else if (server && server->IsProxyMode()) {
    if (pool) s.pools.push_back(SharedPool(*pool, stats));
    s.upstream_latency_ms = {{"A", stats.pool_ping_ms}};
  }
  s.share_checks = share_checks_->Snapshot();
  if (db_) s.database_bytes = db_->Size();
  // Each notification channel yields two rows, one with its sent count and one with its failed
  // count.
  for (const NotifyDeliveryCounts& channel : notifier_.DeliveryCounts()) {
    s.notifications.push_back({.channel = channel.channel, .result = "sent", .count = channel.sent});
    s.notifications.push_back(
        {.channel = channel.channel, .result = "failed", .count = channel.failed});
  }
  return metrics::Render(s);
}

}  // namespace orefold::appcore
