/*
 * Keeps moving averages of pool answer times under one mutex, and copies the atomic share counters
 * into the diagnostics record and its ordered JSON.
 */
#include "stratum/proxy_stats.h"

namespace orefold::stratum {

namespace {

void Average(double& average, double sample) {
  // A zero average marks "no sample yet". Example: average 40 and sample 60 give 0.9 × 40 + 0.1 ×
  // 60 = 42.
  average = average == 0 ? sample : 0.9 * average + 0.1 * sample;
}

}  // namespace

void ProxyStats::RecordLatency(std::chrono::microseconds latency, int pool) {
  // Microseconds to milliseconds: 1500 becomes 1.5.
  const double sample = static_cast<double>(latency.count()) / 1000.0;
  std::lock_guard lock(latency_mu_);
  Average(latency_ms_, sample);
  if (pool == 0 || pool == 1) Average(pool_latency_ms_[pool], sample);
}

double ProxyStats::AverageLatencyMs() const {
  std::lock_guard lock(latency_mu_);
  return latency_ms_;
}

double ProxyStats::PoolLatencyMs(int pool) const {
  std::lock_guard lock(latency_mu_);
  return pool == 0 || pool == 1 ? pool_latency_ms_[pool] : 0;
}

ProxyDiagnostics DiagnosticsFrom(const ProxyCounters& counters, double upstream_diff) {
  // Each counter is loaded on its own, so the record is not one atomic snapshot: a share counted
  // between two loads can show in one field but not another.
  return ProxyDiagnostics{.shares_in = counters.in.load(),
                          .shares_valid = counters.valid.load(),
                          .shares_fwd = counters.forwarded.load(),
                          .shares_accepted = counters.up_accepted.load(),
                          .shares_rejected = counters.up_rejected.load(),
                          .shares_below = counters.below.load(),
                          .shares_dupe = counters.duplicate.load(),
                          .shares_stale = counters.stale.load(),
                          .upstream_diff = upstream_diff};
}

namespace {

template <class Map>
nlohmann::ordered_json ObjectOf(const Map& map) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // A std::map is iterated in ascending key order, so each JSON object lists workers sorted by
  // name.
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

}  // namespace

nlohmann::ordered_json ToJSON(const ProxyDiagnostics& d) {
  nlohmann::ordered_json json{{"sharesIn", d.shares_in},
                              {"sharesValid", d.shares_valid},
                              {"sharesFwd", d.shares_fwd},
                              {"sharesAccepted", d.shares_accepted},
                              {"sharesRejected", d.shares_rejected},
                              {"sharesBelow", d.shares_below},
                              {"sharesDupe", d.shares_dupe},
                              {"sharesStale", d.shares_stale},
                              {"upstreamDiff", d.upstream_diff},
                              {"minerDiffs", ObjectOf(d.miner_diffs)},
                              {"minerDupes", ObjectOf(d.miner_dupes)},
                              {"minerAccepted", ObjectOf(d.miner_accepted)}};
  // ordered_json keeps insertion order, so when present activePool comes after minerAccepted.
  if (!d.active_pool.empty()) json["activePool"] = d.active_pool;
  return json;
}

}  // namespace orefold::stratum
