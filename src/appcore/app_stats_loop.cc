// The statistics loop: one thread that pushes the dashboard to the page,
// samples the hash rate, refreshes the node's chain figures, saves the
// totals, prunes and caps the database, and logs the proxy's share
// statistics, and reads the devices' own figures, each on its own period.
#include <cstdlib>
#include <string>

#include "appcore/app.h"
#include "appcore/format_bytes.h"
#include "appcore/periodic_timers.h"
#include "coin/coins.h"
#include "database/buffer.h"
#include "database/db.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "node/node_rpc.h"
#include "stratum/server.h"
#include "util/clock.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;

// Shares, hashrate rows and notifications older than thirty days are pruned hourly.
constexpr auto kRowsKept = std::chrono::days(30);
// Device samples are kept for seven days only.
constexpr auto kDeviceRowsKept = std::chrono::days(7);
// Multiplying converts to hashes per second, so 110 GH/s is stored as 1.1e11.
constexpr double kHashesPerGH = 1e9;  // devices report their hash rate in GH/s
// Each size-cap round deletes this fraction of the share rows that are still present.
constexpr double kSizeCapTrimFraction = 0.2;
// Bounds how many trim-and-vacuum rounds one enforcement may run.
constexpr int kSizeCapRounds = 6;
constexpr std::int64_t kBytesPerMB = 1024 * 1024;

// Test-only: OREFOLD_STATS_TIME_SCALE=1000 runs every period a thousand times faster.
double TimeScale() {
  const char* text = std::getenv("OREFOLD_STATS_TIME_SCALE");
  if (!text) return 1;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  // Unparsable text or values below 1 fall back to 1, so the scale can only shorten periods: "abc"
  // gives 1, "0.5" gives 1, "1000" gives 1000.
  return end != text && scale >= 1 ? scale : 1;
}

PeriodicTimers::Clock::duration Scaled(std::chrono::seconds period, double scale) {
  // The division happens in double seconds before converting to the timer clock, so 60s at scale
  // 1000 becomes 60ms rather than truncating.
  return std::chrono::duration_cast<PeriodicTimers::Clock::duration>(
      std::chrono::duration<double>(period) / scale);
}

double Percent(std::uint64_t part, std::uint64_t whole) {
  // A whole of zero yields 0 instead of dividing by zero; 3 of 12 gives 25.
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole) * 100;
}

}  // namespace

void App::StartStatsLoop() {
  // The jthread supplies its stop token to StatsLoop. Destroying or replacing stats_thread_
  // requests a stop and joins the thread.
  stats_thread_ = std::jthread([this](std::stop_token stop) { StatsLoop(stop); });
}

void App::StatsLoop(std::stop_token stop) {
  // The time scale is read once per loop start.
  const double scale = TimeScale();
  PeriodicTimers timers;
  timers.Add(Scaled(2s, scale), [this] { PushDashboard(); });
  timers.Add(Scaled(60s, scale), [this] { SampleHashrate(); });
  timers.Add(Scaled(30s, scale), [this] { RefreshNodeInfo(); });
  timers.Add(Scaled(5min, scale), [this] { SaveCumulativeStats(); });
  timers.Add(Scaled(1h, scale), [this] { PruneOldData(); });
  timers.Add(Scaled(30s, scale), [this] { LogProxyDiagnostics(); });
  timers.Add(Scaled(30s, scale), [this] { SampleDevices(); });
  timers.Add(Scaled(5s, scale), [this] { WatchPools(); });
  // Eight timers are registered. Run blocks on this thread until a stop is requested, so all of
  // these tasks share one thread.
  timers.Run(stop);
}

void App::PushDashboard() {
  // The dashboard stats are not computed at all when no listener exists.
  if (!HasListeners()) return;  // nobody to show it to
  Emit("stats:updated", nlohmann::ordered_json(GetDashboardStats()));
}

void App::SampleHashrate() {
  // The fleet estimate is recorded in memory and passed to the notifier before the database write,
  // so a failed insert only loses the stored row.
  const double hashrate = stats_->EstimateHashrate();
  const double share_rate = stats_->EstimateShareRate();
  stats_->RecordHashrate(hashrate, share_rate);
  notifier_.FleetHashrate(hashrate);
  if (db_) {
    const std::int64_t now = util::UnixSeconds(util::RealClock().WallNow());
    if (auto inserted = db_->InsertHashrate(now, hashrate, share_rate); !inserted && log_) {
      log_->Errorf("app", "failed to insert hashrate: {}", inserted.error().Message());
    }
  }
  const auto rates = stats_->EstimateMinerHashrates();
  for (const auto& miner : registry_->GetAll()) {
    const auto rate = rates.find(miner.id);
    // Registry miners missing from the per-miner estimate are set to 0, so an old rate does not
    // linger.
    registry_->UpdateHashrate(miner.id, rate == rates.end() ? 0 : rate->second);
  }
}

// The connected devices that answer their own API: temperature, power and hash
// rate, for their charts on the Miners view.
void App::SampleDevices() {
  // Device samples go through buffer_ rather than db_, so the write is posted instead of done on
  // this thread.
  if (!buffer_) return;
  const std::vector<miner::MinerTelemetry> answers = fleet_.PollTelemetry();
  // Polling nothing, or getting no answers, posts no work.
  if (answers.empty()) return;
  const std::int64_t now = util::UnixSeconds(util::RealClock().WallNow());
  std::vector<database::DeviceSample> samples;
  samples.reserve(answers.size());
  for (const auto& t : answers) {
    // All samples from one poll share the timestamp `now`.
    samples.push_back({now, t.ip, t.temp, t.power, t.hash_rate * kHashesPerGH});
  }
  buffer_->Post(
      [samples = std::move(samples)](database::DB& db) { return db.InsertDeviceSamples(samples); });
}

// The proxy modes have no node: their chain figures come from the pools' jobs.
void App::RefreshNodeInfo() {
  // The settings are copied once, so the mode and coin come from the same snapshot.
  const config::Settings settings = config_->Get();
  if (settings.MiningMode == "proxy") return;
  const auto node = node_client_.load();
  if (!node) return;
  auto info = node->GetMiningInfo();
  if (!info) {
    // A failed mining-info call marks the node unreachable, with false as its second flag.
    notifier_.NodeReachable(false, false);
    return;
  }
  const auto chain = node->GetBlockchainInfo();
  // The second flag is true unless the chain info reports initial block download. A failed
  // GetBlockchainInfo counts as true.
  notifier_.NodeReachable(true, !chain || !chain->initial_block_download);
  const std::string algo = coin::Get(settings.Mining.Coin).MiningAlgo;
  // Coins without an algorithm name, and nodes without a per-algorithm table, use the overall
  // figures.
  if (algo.empty() || info->difficulties.empty()) {
    chain_->SetFromNode(info->difficulty, info->network_hash_ps, info->blocks);
    return;
  }
  // A multi-algorithm coin: the figures of this coin's algorithm, where the node gives them.
  const auto figure = [&algo](const auto& table) -> std::optional<double> {
    const auto it = table.find(algo);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  chain_->SetFromNode(figure(info->difficulties), figure(info->network_hashes_ps), info->blocks);
}

void App::LogProxyDiagnostics() {
  const auto server = CurrentServer();
  if (!server || !server->IsProxyMode() || !log_) return;
  const stratum::ProxyDiagnostics d = server->GetProxyDiagnostics();
  const std::uint64_t settled = d.shares_valid + d.shares_dupe + d.shares_stale;
  // Whatever was received but not settled counts as another reject, clamped at 0. For example,
  // in=100, valid=90, dupe=3, stale=2 gives 5.
  const std::uint64_t other_rejects = d.shares_in > settled ? d.shares_in - settled : 0;
  log_->Infof("proxy",
              "[STATS] in={} valid={} stale={} dupe={} other_reject={} | fwd={}({:.1f}%) "
              "accepted={} rejected={}({:.1f}%) below={} upDiff={:.2f}",
              d.shares_in, d.shares_valid, d.shares_stale, d.shares_dupe, other_rejects,
              d.shares_fwd, Percent(d.shares_fwd, d.shares_valid), d.shares_accepted,
              d.shares_rejected, Percent(d.shares_rejected, d.shares_fwd), d.shares_below,
              d.upstream_diff);
  // One line is logged per miner in miner_diffs. Miners that appear only in the count tables are
  // not logged.
  for (const auto& [miner, difficulty] : d.miner_diffs) {
    const auto count = [&](const std::map<std::string, std::uint64_t>& table) {
      const auto it = table.find(miner);
      // A miner absent from a table counts 0; accepted 95 with dupes 5 logs 5.0% of a total of
      // 100.
      return it == table.end() ? std::uint64_t{0} : it->second;
    };
    const std::uint64_t accepted = count(d.miner_accepted);
    const std::uint64_t dupes = count(d.miner_dupes);
    log_->Infof("proxy", "[STATS]   miner={} accepted={} dupes={}({:.1f}%) total={} diff={:.2f}",
                miner, accepted, dupes, Percent(dupes, accepted + dupes), accepted + dupes,
                difficulty);
  }
}

void App::PruneOldData() {
  if (!db_) return;
  // Each prune runs regardless of the others, and a failure is only logged. Counts are logged for
  // shares and hashrate only.
  if (auto pruned = db_->PruneShares(kRowsKept); !pruned) {
    if (log_) log_->Errorf("app", "failed to prune shares: {}", pruned.error().Message());
  } else if (*pruned > 0 && log_) {
    log_->Infof("app", "pruned {} old shares", *pruned);
  }
  if (auto pruned = db_->PruneDeviceHistory(kDeviceRowsKept); !pruned) {
    if (log_) log_->Errorf("app", "failed to prune device history: {}", pruned.error().Message());
  }
  if (auto pruned = db_->PruneHashrate(kRowsKept); !pruned) {
    if (log_) log_->Errorf("app", "failed to prune hashrate: {}", pruned.error().Message());
  } else if (*pruned > 0 && log_) {
    log_->Infof("app", "pruned {} old hashrate entries", *pruned);
  }
  if (auto pruned = db_->PruneNotifications(kRowsKept); !pruned) {
    if (log_) log_->Errorf("app", "failed to prune notifications: {}", pruned.error().Message());
  }
  // The size cap runs after age pruning, so rows already removed are not trimmed again.
  EnforceSizeCap();
}

// Trims the oldest fifth of the share rows and compacts, at most six times,
// until the file fits under the configured cap.
void App::EnforceSizeCap() {
  if (!db_) return;
  const int cap_mb = config_->Read([](const config::Settings& s) { return s.App.DBMaxSizeMB; });
  if (cap_mb <= 0) return;
  // The cap is widened to 64 bits before multiplying; 500 MB is 524,288,000 bytes.
  const std::int64_t cap = std::int64_t{cap_mb} * kBytesPerMB;
  std::int64_t trimmed = 0;
  // The size is checked before each round. The loop ends once the file fits, after six rounds,
  // when a trim deletes nothing, or on an error.
  for (int round = 0; round < kSizeCapRounds && cap < db_->Size(); ++round) {
    auto deleted = db_->TrimOldestShares(kSizeCapTrimFraction);
    if (!deleted) {
      if (log_) log_->Errorf("app", "size cap: trim shares: {}", deleted.error().Message());
      return;
    }
    // With no share rows left to delete, further rounds could not shrink the file.
    if (*deleted == 0) break;
    // The file is compacted after each trim, so the next Size() check sees the freed space.
    if (auto vacuumed = db_->Vacuum(); !vacuumed) {
      if (log_) log_->Errorf("app", "size cap: vacuum: {}", vacuumed.error().Message());
      return;
    }
    // Rows are added to the total only after a successful vacuum. An error returns without the
    // summary log.
    trimmed += *deleted;
  }
  if (trimmed > 0 && log_) {
    log_->Infof("app", "size cap ({} MB): trimmed {} shares, db now {}", cap_mb, trimmed,
                FormatBytes(db_->Size()));
  }
}

}  // namespace orefold::appcore
