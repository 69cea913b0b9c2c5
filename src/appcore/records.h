// Records the application core hands to the page. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "stratum/proxy_stats.h"

namespace orefold::appcore {

// One bar of the share chart. JSON: {"time", "difficulty"}.
struct ShareBarPoint {
  std::int64_t Time = 0;  // milliseconds since the Unix epoch
  double Difficulty = 0;  // the share's own difficulty

  bool operator==(const ShareBarPoint&) const = default;
};

// The newest accepted share. JSON: {"header", "nonce", "hash", "difficulty", "time", "worker"}.
struct LastShareInfo {
  std::string Header;
  std::string Nonce;
  std::string Hash;
  double Difficulty = 0;
  std::int64_t Time = 0;  // milliseconds since the Unix epoch
  std::string Worker;
};

// The Miners view's fleet summary: hash rate, power and what it costs.
struct FleetOverview {
  double TotalHashrate = 0;  // H/s
  double BlockChance = 0;    // percent within 24 hours
  double TotalWatts = 0;
  std::int64_t PowerResponded = 0;
  std::int64_t PowerQueried = 0;
  double DailyCost = 0;        // electricity cost x 24 h x kW
  double ElectricityCost = 0;  // per kWh
  double Efficiency = 0;       // W per TH/s
  std::string CurrencySymbol;  // of the costs
  std::string CurrencyCode;
};

template <class BasicJSON>
void to_json(BasicJSON& j, const FleetOverview& f) {
  j = BasicJSON{{"totalHashrate", f.TotalHashrate},   {"blockChance", f.BlockChance},
                {"totalWatts", f.TotalWatts},         {"powerResponded", f.PowerResponded},
                {"powerQueried", f.PowerQueried},     {"dailyCost", f.DailyCost},
                {"electricityCost", f.ElectricityCost}, {"efficiency", f.Efficiency},
                {"currencySymbol", f.CurrencySymbol},   {"currencyCode", f.CurrencyCode}};
}

template <class BasicJSON>
void to_json(BasicJSON& j, const ShareBarPoint& bar) {
  j = BasicJSON{{"time", bar.Time}, {"difficulty", bar.Difficulty}};
}

template <class BasicJSON>
void to_json(BasicJSON& j, const LastShareInfo& s) {
  j = BasicJSON{{"header", s.Header},         {"nonce", s.Nonce}, {"hash", s.Hash},
                {"difficulty", s.Difficulty}, {"time", s.Time},   {"worker", s.Worker}};
}

// A block one of our miners found, as the history lists it.
struct FoundBlockRow {
  std::int64_t Height = 0;
  std::string Hash;
  std::int64_t Reward = 0;  // the coin's smallest unit; 0 when not known (proxy modes)
  std::int64_t Time = 0;    // seconds since the Unix epoch
  std::string Worker;
  bool Accepted = false;
  std::string RejectReason;
  std::string ExplorerURL;  // empty without an explorer setting
};

template <class BasicJSON>
void to_json(BasicJSON& j, const FoundBlockRow& b) {
  j = BasicJSON{{"height", b.Height},
                {"hash", b.Hash},
                {"reward", b.Reward},
                {"time", b.Time},
                {"worker", b.Worker},
                {"accepted", b.Accepted},
                {"rejectReason", b.RejectReason},
                {"explorerURL", b.ExplorerURL}};
}

// One reading of a device's own API for its chart. JSON: {"t", "temp", "power", "h"}.
struct DevicePoint {
  std::int64_t Time = 0;  // seconds since the Unix epoch
  double Temp = 0;        // chip, degrees Celsius
  double Power = 0;       // watts
  double Hashrate = 0;    // H/s
};

template <class BasicJSON>
void to_json(BasicJSON& j, const DevicePoint& p) {
  j = BasicJSON{{"t", p.Time}, {"temp", p.Temp}, {"power", p.Power}, {"h", p.Hashrate}};
}

// The configuration document as the page reads and writes it: the settings
// file's JSON form, saved passwords masked.
struct ConfigDocument {
  nlohmann::ordered_json json{};
};

// A change to the configuration: any part of the document; what it leaves out
// keeps its value.
struct ConfigChange {
  nlohmann::ordered_json json{};
};

// What DetectNode found, or the places it tried.
struct NodeDetection {
  bool found = false;
  std::string host{};
  int port = 0;
  std::string username{};
  std::string password{};  // masked when it is the saved one
  std::string auth_method{};
  std::string node_version{};
  std::string chain{};
  std::int64_t block_height = 0;
  double sync_percent = 0;
  std::vector<std::string> tried{};
};

// The chain as a node reports it.
struct ChainState {
  std::string chain{};
  std::int64_t blocks = 0;
  std::int64_t headers = 0;
};

// A login that answered (TestNodeConnection).
struct NodeTest {
  ChainState chain{};
  double difficulty = 0;
  double sync_percent = 0;
  bool pruned = false;
};

// The running node client's view (GetNodeStatus) or a fresh connection's
// (ConnectNode); the node's own figures are absent when it did not answer them.
struct NodeStatus {
  bool connected = false;
  std::optional<std::int64_t> block_height{};  // the miners' figures (GetNodeStatus only)
  std::optional<double> network_hashrate{};
  std::optional<ChainState> chain{};
  std::optional<double> network_difficulty{};
  std::optional<double> sync_percent{};
  std::optional<bool> syncing{};
  std::optional<std::string> node_version{};
  std::optional<std::int64_t> connections{};
};

// A payout address checked against a coin's rules; type and coin when valid.
struct AddressCheck {
  std::string address{};
  bool valid = false;
  std::optional<std::string> type{};
  std::optional<std::string> coin{};
};

// A coin offered for selection.
struct CoinChoice {
  std::string id{};
  std::string name{};
  std::string symbol{};
  std::int64_t default_rpc_port = 0;
  std::string default_rpc_user{};
  bool segwit = false;
};

// What a pool offered to a test connection.
struct PoolTest {
  bool connected = false;
  std::optional<std::string> error{};
  std::optional<std::string> extranonce1{};
  std::optional<int> extranonce2_size{};
  std::optional<int> local_en2_size{};
  std::optional<double> upstream_diff{};
  std::optional<std::string> last_nbits{};
  std::optional<double> network_diff{};
};

// One pool of the split proxy.
struct SplitPoolState {
  bool connected = false;
  bool authorized = false;
  double upstream_diff = 0;
  bool healthy = false;
};

// The pool connections of the running mode; which keys are present depends on
// the mode (single pool, pass-through, split, or none).
struct UpstreamStatus {
  bool connected = false;
  std::optional<bool> authorized{};
  std::optional<std::string> extranonce1{};
  std::optional<double> upstream_diff{};
  std::optional<bool> pass_through{};
  std::optional<std::int64_t> miner_count{};
  std::optional<bool> split{};
  std::optional<std::string> active_pool{};
  std::optional<int> split_percent_a{};
  std::optional<SplitPoolState> pool_a{};
  std::optional<SplitPoolState> pool_b{};
  std::string mode{};
};

// The split proxy's routing figures, part of the proxy diagnostics.
struct SplitDiagnostics {
  std::string active_pool{};
  int split_percent_a = 0;
  std::uint64_t shares_fwd_a = 0;
  std::uint64_t shares_fwd_b = 0;
  std::uint64_t switch_count = 0;
  std::optional<std::int64_t> last_switch_at{};  // Unix seconds; absent before a switch
  bool pool_a_healthy = false;
  bool pool_b_healthy = false;
};

// The proxy's share counters (the page sees shares in, forwarded, accepted,
// rejected, below target and duplicate, the pool's difficulty and each
// worker's); only "enabled" outside proxy mode.
struct ProxyReport {
  std::optional<stratum::ProxyDiagnostics> counters{};  // absent: "enabled" false
  std::optional<SplitDiagnostics> split{};
};

// The statistics database's file and size cap; only path and size without a database.
struct DatabaseInfo {
  std::string path{};
  std::int64_t size = 0;
  std::optional<std::int64_t> share_rows{};
  std::optional<int> max_size_mb{};
};

// Sizes before and after a compaction, in bytes.
struct Compaction {
  std::int64_t before = 0;
  std::int64_t after = 0;
  std::int64_t reclaimed = 0;
};

// The reconnect nudges sent to recent miners; `error` alone when none could be.
struct ReconnectReport {
  std::optional<std::string> error{};
  std::optional<std::int64_t> attempted{};
  std::optional<std::int64_t> success{};
  std::optional<std::string> message{};
};

void to_json(nlohmann::ordered_json& j, const ConfigDocument& document);
void to_json(nlohmann::ordered_json& j, const ConfigChange& change);
void to_json(nlohmann::ordered_json& j, const NodeDetection& detection);
void to_json(nlohmann::ordered_json& j, const NodeTest& test);
void to_json(nlohmann::ordered_json& j, const NodeStatus& status);
void to_json(nlohmann::ordered_json& j, const AddressCheck& check);
void to_json(nlohmann::ordered_json& j, const CoinChoice& coin);
void to_json(nlohmann::ordered_json& j, const PoolTest& test);
void to_json(nlohmann::ordered_json& j, const SplitPoolState& pool);
void to_json(nlohmann::ordered_json& j, const UpstreamStatus& status);
void to_json(nlohmann::ordered_json& j, const ProxyReport& report);
void to_json(nlohmann::ordered_json& j, const DatabaseInfo& info);
void to_json(nlohmann::ordered_json& j, const Compaction& compaction);
void to_json(nlohmann::ordered_json& j, const ReconnectReport& report);

}  // namespace orefold::appcore
