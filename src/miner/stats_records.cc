/*
 * Serialises the hash-rate points and the dashboard record to JSON and derives the block
 * estimates. The dashboard writer is one template used for both nlohmann::json and
 * nlohmann::ordered_json. The core keys are always written, and the split-mode keys are added only
 * when they differ from a value-initialised default.
 */
#include "miner/stats_records.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace orefold::miner {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// T{} is false for bool, empty for std::string and 0 for numbers, so any of these leaves the key
// out.
template <class JSON, class T>
void SetIfNotZero(JSON& out, const char* key, const T& value) {
  if (value != T{}) out[key] = value;
}

template <class JSON>
void AddSplitFields(JSON& out, const DashboardStats& s) {
  SetIfNotZero(out, "split", s.split);
  SetIfNotZero(out, "activePool", s.active_pool);
  SetIfNotZero(out, "splitPercentA", s.split_percent_a);
  SetIfNotZero(out, "poolADiff", s.pool_a_diff);
  SetIfNotZero(out, "poolBDiff", s.pool_b_diff);
  SetIfNotZero(out, "networkDiffA", s.network_diff_a);
  SetIfNotZero(out, "networkDiffB", s.network_diff_b);
  SetIfNotZero(out, "poolAHealthy", s.pool_a_healthy);
  SetIfNotZero(out, "poolBHealthy", s.pool_b_healthy);
  SetIfNotZero(out, "sharesFwdA", s.shares_fwd_a);
  SetIfNotZero(out, "sharesFwdB", s.shares_fwd_b);
}

// The keys in the page's order.
template <class JSON>
void WriteDashboard(JSON& out, const DashboardStats& s) {
  // With ordered_json the keys come out in this order followed by any split keys, while plain
  // nlohmann::json stores its keys sorted by name.
  out = JSON{
      {"totalHashrate", s.total_hashrate},
      {"activeMiners", s.active_miners},
      {"sharesAccepted", s.shares_accepted},
      {"sharesRejected", s.shares_rejected},
      {"poolShares", s.pool_shares},
      {"bestDifficulty", s.best_difficulty},
      {"blocksFound", s.blocks_found},
      {"networkDifficulty", s.network_difficulty},
      {"networkHashrate", s.network_hashrate},
      {"estTimeToBlock", s.est_time_to_block},
      {"blockChance", s.block_chance},
      {"stratumRunning", s.stratum_running},
      {"blockHeight", s.block_height},
      {"stratumUptimeSec", s.stratum_uptime_sec},
      {"sharesPerSecond", s.shares_per_second},
      {"coinId", s.coin_id},
      {"coinSymbol", s.coin_symbol},
      {"miningMode", s.mining_mode},
      {"upstreamDiff", s.upstream_diff},
      {"proxySharesFwd", s.proxy_shares_fwd},
      {"proxySharesAccepted", s.proxy_shares_accepted},
      {"proxySharesRejected", s.proxy_shares_rejected},
      {"poolPingMs", s.pool_ping_ms},
  };
  // The split keys are added after the assignment above, because that assignment replaces the
  // whole object.
  AddSplitFields(out, s);
}

}  // namespace

void to_json(nlohmann::json& out, const HashratePoint& point) {
  out =
      nlohmann::json{{"t", point.timestamp}, {"h", point.hashrate}, {"s", point.shares_per_second}};
}

void to_json(nlohmann::json& out, const DashboardStats& stats) {
  WriteDashboard(out, stats);
}

void to_json(nlohmann::ordered_json& out, const DashboardStats& stats) {
  WriteDashboard(out, stats);
}

// For example, a hash rate of 1e12 H/s at difficulty 1e8 gives 1e8 × 4294967296 / 1e12 ≈ 429497 s.
double EstimateTimeToBlock(double hashrate, double difficulty) {
  if (hashrate <= 0 || difficulty <= 0) return 0;
  return difficulty * kHashesPerDifficulty / hashrate;
}

// This is the Poisson chance of at least one block in a day, 1 − e^(−86400 / expected time). For
// 429497 s this gives 1 − e^(−0.2012) ≈ 18.2%.
double BlockChanceWithinDay(double est_time_to_block) {
  if (est_time_to_block <= 0) return 0;
  return (1 - std::exp(-kSecondsPerDay / est_time_to_block)) * 100;
}

}  // namespace orefold::miner
