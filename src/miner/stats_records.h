// Records of the statistics aggregator: hash-rate history points, the dashboard
// record and the cumulative totals, with their JSON forms, and the expected
// time to find a block. Plain value types and pure functions; thread-neutral.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orefold::miner {

// A share of difficulty D stands for D x 2^32 hashes.
inline constexpr double kHashesPerDifficulty = 4294967296.0;

// One point of the hash-rate chart. JSON: {"t", "h", "s"}.
struct HashratePoint {
  std::int64_t timestamp = 0;    // Unix seconds when recorded
  double hashrate = 0;           // fleet estimate, H/s
  double shares_per_second = 0;  // accepted-share rate
};

// Totals that persist across restarts (saved to and restored from the database).
struct CumulativeTotals {
  std::uint64_t total_accepted = 0;
  std::uint64_t total_rejected = 0;
  std::uint64_t blocks_found = 0;
  double best_difficulty = 0;
};

// The dashboard record. The aggregator fills the statistical core; the
// application core fills the rest (uptime, coin, mode, proxy and split figures).
struct DashboardStats {
  double total_hashrate = 0;  // H/s
  std::int64_t active_miners = 0;
  std::uint64_t shares_accepted = 0;
  std::uint64_t shares_rejected = 0;
  std::uint64_t pool_shares = 0;
  double best_difficulty = 0;
  std::uint64_t blocks_found = 0;
  double network_difficulty = 0;
  double network_hashrate = 0;   // H/s
  double est_time_to_block = 0;  // seconds; 0 when unknown
  double block_chance = 0;       // percent chance of a block within 24 hours
  bool stratum_running = false;
  std::int64_t block_height = 0;
  std::int64_t stratum_uptime_sec = 0;
  double shares_per_second = 0;
  std::string coin_id{};
  std::string coin_symbol{};
  std::string mining_mode{};
  double upstream_diff = 0;
  std::uint64_t proxy_shares_fwd = 0;
  std::uint64_t proxy_shares_accepted = 0;
  std::uint64_t proxy_shares_rejected = 0;
  double pool_ping_ms = 0;
  // Split mode only; each is left out of the JSON while false, empty or 0.
  bool split = false;
  std::string active_pool{};
  std::int64_t split_percent_a = 0;
  double pool_a_diff = 0;
  double pool_b_diff = 0;
  double network_diff_a = 0;
  double network_diff_b = 0;
  bool pool_a_healthy = false;
  bool pool_b_healthy = false;
  std::uint64_t shares_fwd_a = 0;
  std::uint64_t shares_fwd_b = 0;
};

void to_json(nlohmann::json& out, const HashratePoint& point);
void to_json(nlohmann::json& out, const DashboardStats& stats);
void to_json(nlohmann::ordered_json& out, const DashboardStats& stats);

// Expected seconds for `hashrate` H/s to find a block at `difficulty`:
// difficulty x 2^32 / hashrate; 0 when either argument is 0 or less.
double EstimateTimeToBlock(double hashrate, double difficulty);

// Percent chance (0..100) of at least one block in the next 24 hours for an
// expected time to block in seconds; 0 when the time is unknown (0 or less).
double BlockChanceWithinDay(double est_time_to_block);

}  // namespace orefold::miner
