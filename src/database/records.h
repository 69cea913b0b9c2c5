// Rows the database exchanges with its callers. All timestamps are Unix time in
// whole seconds. Plain value types; safe to copy between threads.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orefold::database {

// One submitted share (never written as JSON).
struct ShareEntry {
  std::int64_t timestamp = 0;
  std::string miner_id{};
  std::string worker{};
  double difficulty = 0;    // actual difficulty of an accepted share; 0 when rejected
  double session_diff = 0;  // difficulty the share was credited at; 0 when rejected
  bool accepted = false;
  std::string reject_reason{};  // empty for accepted shares
};

struct BlockEntry {
  std::int64_t timestamp = 0;
  std::int64_t height = 0;
  std::string hash{};  // lower-case hex
  std::string miner_id{};
  std::string worker{};
  double difficulty = 0;
  std::int64_t reward = 0;  // the coinbase value in the coin's smallest unit; 0 when unknown
  bool accepted = true;     // the node took it (solo); a proxy's candidate counts as taken
  std::string reject_reason{};
};

// One event the user was told about (appcore's notifier). `figures` and
// `delivery` are JSON objects as text; delivery maps a channel to "sent" or "failed".
struct NotificationEntry {
  std::int64_t id = 0;
  std::int64_t timestamp_ms = 0;
  std::string kind{};
  std::string severity{};  // "info", "success", "warning", "error"
  std::string title{};
  std::string figures{"{}"};
  bool read = false;
  std::string delivery{"{}"};
};

// Same shape as the aggregator's history point. JSON: {"t", "h", "s"}.
struct HashrateEntry {
  std::int64_t timestamp = 0;
  double hashrate = 0;  // H/s
  double shares_per_second = 0;
};

// One reading of a device's own API (temperature, power, hash rate), by address.
struct DeviceSample {
  std::int64_t timestamp = 0;
  std::string device{};  // the device's host address
  double temp = 0;       // chip, degrees Celsius
  double power = 0;      // watts
  double hashrate = 0;   // H/s
};

struct MinerSessionEntry {
  std::string session_id{};
  std::string worker{};
  std::string ip_address{};
  std::int64_t connected_at = 0;
  std::int64_t disconnected_at = 0;  // 0 while connected
  std::int64_t shares_accepted = 0;
  std::int64_t shares_rejected = 0;
  double best_difficulty = 0;
};

struct CumulativeStats {
  std::uint64_t total_accepted = 0;
  std::uint64_t total_rejected = 0;
  double best_difficulty = 0;
  std::uint64_t blocks_found = 0;
};

// Accepted and rejected share counts.
struct ShareCounts {
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
};

void to_json(nlohmann::json& out, const BlockEntry& block);
void to_json(nlohmann::json& out, const HashrateEntry& entry);
void to_json(nlohmann::json& out, const MinerSessionEntry& session);
void to_json(nlohmann::json& out, const CumulativeStats& stats);

}  // namespace orefold::database
