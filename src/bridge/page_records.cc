/*
 * Supplies the sample values from which the contract reads the TypeScript type of each record the
 * page receives. Each Samples returns a value-initialised record, and where keys can be left out,
 * further values that set them. That way every key appears in some sample, and a key missing from
 * any sample becomes optional. The settings records start from the JSON that config::ToJSON
 * writes, built from default settings, from settings with every optional key set, and from that
 * document cut down to each depth.
 */
#include "bridge/page_records.h"

#include <nlohmann/json.hpp>

#include "config/json.h"

namespace orefold::bridge {
namespace {

nlohmann::ordered_json ConfigJSON(const config::Settings& settings) {
  auto text = config::ToJSON(settings);
  // If ToJSON fails, an empty object is used, and the settings are then described with no keys at
  // all.
  return text ? nlohmann::ordered_json::parse(*text) : nlohmann::ordered_json::object();
}

// Every optional key of the settings file set.
config::Settings FullSettings() {
  config::Settings full;
  full.Node.ZMQBlock = "tcp://127.0.0.1:28332";
  full.Node.FallbackPollSec = 30;
  full.Proxy.PassThrough = true;
  full.Proxy.Split = config::SplitConfig{.Enabled = true, .PoolB = {}, .SplitPercentA = 50};
  auto& n = full.Notify;
  // Each channel is filled the same way with one kind, so the Kinds list has an element to type
  // and every optional channel key appears.
  for (auto* channel : {&n.Desktop, &n.Page, &n.Webhook, &n.Ntfy, &n.Discord, &n.Telegram}) {
    *channel = config::NotifyChannel{
        .Enabled = true, .Kinds = {"block-found"}, .URL = "https://x", .Token = "t", .ChatID = "1"};
  }
  return full;
}

// The objects of `document` down to `depth`, emptied of everything else.
nlohmann::ordered_json CutAt(const nlohmann::ordered_json& document, int depth) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Depth 0 gives {}, and depth 1 keeps each top-level object but empties it; scalars and lists
  // are dropped at every depth.
  if (depth == 0) return out;
  for (const auto& [key, value] : document.items()) {
    if (value.is_object()) out[key] = CutAt(value, depth - 1);
  }
  return out;
}

}  // namespace

using namespace appcore;

std::vector<ConfigDocument> PageRecord<ConfigDocument>::Samples() {
  return {ConfigDocument{ConfigJSON(config::Settings{})}, ConfigDocument{ConfigJSON(FullSettings())}};
}

// Any key at any depth may be left out: the whole document, and the document
// cut at each depth (objects down to `depth` kept, every other key left out).
std::vector<ConfigChange> PageRecord<ConfigChange>::Samples() {
  const nlohmann::ordered_json full = ConfigJSON(FullSettings());
  std::vector<ConfigChange> samples{ConfigChange{full}};
  // The full document plus the cuts at depths 0 to 3 leave every key down to four levels deep
  // missing from some sample, so each one becomes optional, while each nested object still appears
  // as an object.
  for (int depth = 0; depth <= 3; ++depth) samples.push_back(ConfigChange{CutAt(full, depth)});
  return samples;
}

std::vector<NodeDetection> PageRecord<NodeDetection>::Samples() {
  // tried holds one element because a list's type is read from its elements, and a list that is
  // empty in every sample fails to be described.
  return {NodeDetection{.tried = {"127.0.0.1:8332: connection refused"}}};
}

std::vector<NodeTest> PageRecord<NodeTest>::Samples() { return {NodeTest{}}; }

std::vector<LANPageInfo> PageRecord<LANPageInfo>::Samples() {
  return {LANPageInfo{.Enabled = true, .Listening = true, .Address = "192.168.1.20",
                      .URL = "http://192.168.1.20:10334/#token=0123", .QRSize = 25,
                      .QRPath = "M0 0h7v1h-7z", .Error = ""}};
}

std::vector<NodeStatus> PageRecord<NodeStatus>::Samples() {
  // The second sample gives each optional status field a value. Only the JSON kind of each value
  // is read, so 1, false and "" are enough.
  return {NodeStatus{},
          NodeStatus{.block_height = 1,
           .network_hashrate = 1,
           .chain = ChainState{},
           .network_difficulty = 1,
           .sync_percent = 1,
           .syncing = false,
           .node_version = "",
           .connections = 1}};
}

std::vector<AddressCheck> PageRecord<AddressCheck>::Samples() {
  return {AddressCheck{}, AddressCheck{.type = "p2wpkh", .coin = "BTC"}};
}

std::vector<CoinChoice> PageRecord<CoinChoice>::Samples() { return {CoinChoice{}}; }

std::vector<PoolTest> PageRecord<PoolTest>::Samples() {
  return {PoolTest{},
          PoolTest{.error = ""},
          PoolTest{.extranonce1 = "",
           .extranonce2_size = 4,
           .local_en2_size = 2,
           .upstream_diff = 1,
           .last_nbits = "",
           .network_diff = 1}};
}

std::vector<UpstreamStatus> PageRecord<UpstreamStatus>::Samples() {
  // Besides the default there is one sample per mode (authorized, pass-through with a miner count,
  // and split with both pool states), so the fields of each mode appear in some sample.
  return {UpstreamStatus{},
          UpstreamStatus{.authorized = true, .extranonce1 = "", .upstream_diff = 1},
          UpstreamStatus{.pass_through = true, .miner_count = 1},
          UpstreamStatus{.split = true,
           .active_pool = "A",
           .split_percent_a = 50,
           .pool_a = SplitPoolState{},
           .pool_b = SplitPoolState{}}};
}

std::vector<ProxyReport> PageRecord<ProxyReport>::Samples() {
  stratum::ProxyDiagnostics counters;
  // The key "<worker>" is read as any key, so miner_diffs is typed as a map from string to its
  // value type instead of an object with one fixed key.
  counters.miner_diffs = {{"<worker>", 1}};
  return {ProxyReport{},
          ProxyReport{.counters = counters, .split = SplitDiagnostics{.last_switch_at = 1}}};
}

std::vector<DatabaseInfo> PageRecord<DatabaseInfo>::Samples() {
  return {DatabaseInfo{}, DatabaseInfo{.share_rows = 1, .max_size_mb = 1}};
}

std::vector<Compaction> PageRecord<Compaction>::Samples() { return {Compaction{}}; }

std::vector<Notification> PageRecord<Notification>::Samples() {
  // The same map key holds a string in one sample and a number in the other, so its values are
  // typed as the union of the two.
  return {Notification{.figures = {{"<figure>", "text"}}, .delivery = {{"<channel>", "sent"}}},
          Notification{.figures = {{"<figure>", 1}}}};
}

std::vector<ChannelTest> PageRecord<ChannelTest>::Samples() { return {ChannelTest{}}; }

std::vector<ReconnectReport> PageRecord<ReconnectReport>::Samples() {
  return {ReconnectReport{},
          ReconnectReport{.error = "", .attempted = 1, .success = 1, .message = ""}};
}

std::vector<ShareBarPoint> PageRecord<ShareBarPoint>::Samples() { return {ShareBarPoint{}}; }

std::vector<LastShareInfo> PageRecord<LastShareInfo>::Samples() { return {LastShareInfo{}}; }

std::vector<FleetOverview> PageRecord<FleetOverview>::Samples() { return {FleetOverview{}}; }

std::vector<FoundBlockRow> PageRecord<FoundBlockRow>::Samples() { return {FoundBlockRow{}}; }

std::vector<DevicePoint> PageRecord<DevicePoint>::Samples() { return {DevicePoint{}}; }

std::vector<miner::DashboardStats> PageRecord<miner::DashboardStats>::Samples() {
  miner::DashboardStats split;
  split.split = true;
  split.active_pool = "A";
  // The chained assignments give every split field a value, so the keys that split mode fills are
  // present in this sample.
  split.split_percent_a = split.pool_a_diff = split.pool_b_diff = 1;
  split.network_diff_a = split.network_diff_b = 1;
  split.pool_a_healthy = split.pool_b_healthy = true;
  split.shares_fwd_a = split.shares_fwd_b = 1;
  return {miner::DashboardStats{}, split};
}

std::vector<miner::HashratePoint> PageRecord<miner::HashratePoint>::Samples() { return {miner::HashratePoint{}}; }

std::vector<miner::MinerInfo> PageRecord<miner::MinerInfo>::Samples() {
  miner::MinerInfo device;
  device.telemetry = true;
  // Setting telemetry along with every reading gives the device sample a value for each of those
  // keys.
  device.temp = device.vr_temp = device.power = device.voltage = device.ping_ms = 1;
  device.asic_model = device.firmware = "x";
  device.offline = true;
  return {miner::MinerInfo{}, device};
}

std::vector<miner::DiscoveredMiner> PageRecord<miner::DiscoveredMiner>::Samples() { return {miner::DiscoveredMiner{}}; }

std::vector<miner::DeviceConnection> PageRecord<miner::DeviceConnection>::Samples() {
  return {miner::DeviceConnection{}};
}

std::vector<logger::LogEntry> PageRecord<logger::LogEntry>::Samples() { return {logger::LogEntry{}}; }

std::vector<update::Info> PageRecord<update::Info>::Samples() {
  // The second sample sets Error, so that key is typed too.
  return {update::Info{}, update::Info{.Error = "x"}};
}

}  // namespace orefold::bridge
