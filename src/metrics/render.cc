/*
 * Writes one MetricsSnapshot as a Prometheus page. Render calls the group writers in a fixed
 * order. Each writer emits a family header immediately followed by that family's samples, so no
 * family is split or repeated.
 */
#include "metrics/render.h"

#include "metrics/exposition.h"

namespace orefold::metrics {
namespace {

// These overloads turn the unsigned and signed integer fields into the doubles that Sample takes.
double Num(std::uint64_t value) {
  return static_cast<double>(value);
}
double Num(std::int64_t value) {
  return static_cast<double>(value);
}

void WriteProgram(ExpositionWriter& out, const MetricsSnapshot& s) {
  out.Family("orefold_build_info", "gauge", "The running build; the value is always 1.");
  // The version travels as a label; the value is a constant 1.
  out.Sample("orefold_build_info", {{"version", s.version}}, 1);
  out.Family("orefold_uptime_seconds", "gauge", "Seconds since the program started.");
  out.Sample("orefold_uptime_seconds", Num(s.process_uptime_sec));
  out.Family("orefold_stratum_up", "gauge", "1 while the Stratum server runs.");
  // A bool is written as 1 or 0.
  out.Sample("orefold_stratum_up", s.stratum_running ? 1 : 0);
  out.Family("orefold_stratum_uptime_seconds", "gauge",
             "Seconds since mining started; 0 when stopped.");
  out.Sample("orefold_stratum_uptime_seconds", Num(s.stratum_uptime_sec));
  out.Family("orefold_mining_mode", "gauge",
             "The configured mining mode and coin; the value is always 1.");
  out.Sample("orefold_mining_mode", {{"mode", s.mining_mode}, {"coin", s.coin}}, 1);
}

void WriteMiners(ExpositionWriter& out, const MetricsSnapshot& s) {
  out.Family("orefold_miners_connected", "gauge", "Miner connections to the Stratum server.");
  out.Sample("orefold_miners_connected", Num(s.miners_connected));
  out.Family("orefold_hashrate", "gauge", "Estimated hash rate of all miners, hashes per second.");
  out.Sample("orefold_hashrate", s.total_hashrate);
  out.Family("orefold_worker_hashrate", "gauge",
             "Estimated hash rate per worker over the last 10 minutes, hashes per second.");
  // worker_hashrates is unbounded in the snapshot, so it is bounded here. The output is sorted by
  // name and may end with an "other" entry.
  for (const auto& [worker, rate] : BoundSeries(s.worker_hashrates)) {
    out.Sample("orefold_worker_hashrate", {{"worker", worker}}, rate);
  }
}

void WriteShares(ExpositionWriter& out, const MetricsSnapshot& s) {
  out.Family("orefold_shares_total", "counter", "Shares by verdict, kept across restarts.");
  // These totals come from the dashboard and persist across restarts. The per-worker counts below
  // start at zero with the program, so the two families need not agree.
  out.Sample("orefold_shares_total", {{"result", "accepted"}}, Num(s.shares_accepted));
  out.Sample("orefold_shares_total", {{"result", "rejected"}}, Num(s.shares_rejected));
  out.Family("orefold_worker_shares_total", "counter",
             "Shares by worker and verdict since the program started.");
  // by_worker was already bounded when counted by EventCounters, so it is written as is. Each
  // worker gives two samples.
  for (const auto& [worker, counts] : s.events.by_worker) {
    out.Sample("orefold_worker_shares_total", {{"worker", worker}, {"result", "accepted"}},
               Num(counts.accepted));
    out.Sample("orefold_worker_shares_total", {{"worker", worker}, {"result", "rejected"}},
               Num(counts.rejected));
  }
  out.Family("orefold_share_rejects_total", "counter",
             "Rejected shares by reason since the program started.");
  // Reasons are already reduced to their kind and bounded at counting time.
  for (const auto& [reason, count] : s.events.rejects_by_reason) {
    out.Sample("orefold_share_rejects_total", {{"reason", reason}}, Num(count));
  }
  out.Family("orefold_best_difficulty", "gauge", "Best share difficulty ever found.");
  out.Sample("orefold_best_difficulty", s.best_difficulty);
  // This writes its own family header, bucket, sum and count lines.
  out.Histogram("orefold_share_check_seconds", "Time to check one submitted share.",
                s.share_checks);
}

void WriteChain(ExpositionWriter& out, const MetricsSnapshot& s) {
  out.Family("orefold_blocks_found_total", "counter",
             "Blocks found and accepted, kept across restarts.");
  out.Sample("orefold_blocks_found_total", Num(s.blocks_found));
  out.Family("orefold_blocks_rejected_total", "counter",
             "Block candidates the node refused since the program started.");
  // This counter comes from the event counters, not the dashboard, so it restarts at zero.
  out.Sample("orefold_blocks_rejected_total", Num(s.events.blocks_rejected));
  out.Family("orefold_network_height", "gauge", "Height of the chain tip mined on.");
  out.Sample("orefold_network_height", Num(s.network_height));
  out.Family("orefold_network_difficulty", "gauge", "Network difficulty.");
  out.Sample("orefold_network_difficulty", s.network_difficulty);
  out.Family("orefold_network_hashrate", "gauge", "Network hash rate, hashes per second.");
  out.Sample("orefold_network_hashrate", s.network_hashrate);
}

void WritePools(ExpositionWriter& out, const MetricsSnapshot& s) {
  out.Family("orefold_upstream_latency_seconds", "gauge",
             "Average time the pool takes to answer a forwarded share.");
  // Latency arrives in milliseconds and is written in seconds; for example, 250 ms becomes 0.25.
  for (const auto& [label, milliseconds] : s.upstream_latency_ms)
    out.Sample("orefold_upstream_latency_seconds", {{"pool", label}}, milliseconds / 1000);
  out.Family("orefold_pool_connected", "gauge", "1 while the connection to the pool is open.");
  // Each pool gives one sample per family. The bools become 1 or 0.
  for (const auto& pool : s.pools)
    out.Sample("orefold_pool_connected", {{"pool", pool.label}}, pool.connected);
  out.Family("orefold_pool_up", "gauge", "1 while the pool is connected, authorised and usable.");
  for (const auto& pool : s.pools)
    out.Sample("orefold_pool_up", {{"pool", pool.label}}, pool.healthy);
  out.Family("orefold_pool_difficulty", "gauge", "Difficulty the pool set.");
  for (const auto& pool : s.pools)
    out.Sample("orefold_pool_difficulty", {{"pool", pool.label}}, pool.difficulty);
  out.Family("orefold_pool_shares_forwarded_total", "counter",
             "Shares forwarded to the pool this run.");
  for (const auto& pool : s.pools) {
    out.Sample("orefold_pool_shares_forwarded_total", {{"pool", pool.label}},
               Num(pool.shares_forwarded));
  }
}

void WriteHousekeeping(ExpositionWriter& out, const MetricsSnapshot& s) {
  out.Family("orefold_database_size_bytes", "gauge", "Size of the statistics database file.");
  // Without a database the header is still written, but with no sample.
  if (s.database_bytes) out.Sample("orefold_database_size_bytes", Num(*s.database_bytes));
  out.Family("orefold_notifications_total", "counter", "Notifications by channel and result.");
  // Only the channel name is cut to the label limit; the result text is written unchanged.
  for (const auto& n : s.notifications) {
    out.Sample("orefold_notifications_total",
               {{"channel", CutLabel(n.channel)}, {"result", n.result}}, Num(n.count));
  }
}

}  // namespace

// The call order fixes the order of families on the page.
std::string Render(const MetricsSnapshot& snapshot) {
  ExpositionWriter out;
  WriteProgram(out, snapshot);
  WriteMiners(out, snapshot);
  WriteShares(out, snapshot);
  WriteChain(out, snapshot);
  WritePools(out, snapshot);
  WriteHousekeeping(out, snapshot);
  return out.Text();
}

}  // namespace orefold::metrics
