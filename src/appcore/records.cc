/*
 * Serializes the page's records to ordered JSON, whose keys keep the order they are written in,
 * with camelCase names. Optional fields go through PutIf, which leaves the key out entirely rather
 * than writing null, so the page sees which figures a mode or node supplied.
 */
#include "appcore/records.h"

namespace orefold::appcore {
namespace {

using JSON = nlohmann::ordered_json;

template <class T>
void PutIf(JSON& j, const char* key, const std::optional<T>& value) {
  // T must itself convert to JSON; SplitPoolState does so through its own to_json.
  if (value) j[key] = *value;
}

void PutChain(JSON& j, const ChainState& chain) {
  j["chain"] = chain.chain;
  j["blocks"] = chain.blocks;
  j["headers"] = chain.headers;
}

}  // namespace

// The document and the change already hold JSON and are copied as they are.
void to_json(JSON& j, const ConfigDocument& document) { j = document.json; }

void to_json(JSON& j, const ConfigChange& change) { j = change.json; }

void to_json(JSON& j, const NodeDetection& d) {
  j = JSON{{"found", d.found},
           {"host", d.host},
           {"port", d.port},
           {"username", d.username},
           {"password", d.password},
           {"authMethod", d.auth_method},
           {"nodeVersion", d.node_version},
           {"chain", d.chain},
           {"blockHeight", d.block_height},
           {"syncPercent", d.sync_percent},
           {"tried", d.tried}};
}

void to_json(JSON& j, const NodeTest& test) {
  // connected is written as true unconditionally, and the chain fields follow it in the same
  // object.
  j = JSON{{"connected", true}};
  PutChain(j, test.chain);
  j["difficulty"] = test.difficulty;
  j["syncPercent"] = test.sync_percent;
  j["pruned"] = test.pruned;
}

void to_json(JSON& j, const NodeStatus& s) {
  j = JSON{{"connected", s.connected}};
  PutIf(j, "blockHeight", s.block_height);
  PutIf(j, "networkDifficulty", s.network_difficulty);
  PutIf(j, "networkHashrate", s.network_hashrate);
  // Chain fields are flattened in: chain, blocks and headers become top-level keys, present only
  // when chain is set.
  if (s.chain) PutChain(j, *s.chain);
  PutIf(j, "syncPercent", s.sync_percent);
  PutIf(j, "syncing", s.syncing);
  PutIf(j, "nodeVersion", s.node_version);
  PutIf(j, "connections", s.connections);
}

void to_json(JSON& j, const AddressCheck& check) {
  j = JSON{{"address", check.address}, {"valid", check.valid}};
  PutIf(j, "type", check.type);
  PutIf(j, "coin", check.coin);
}

void to_json(JSON& j, const CoinChoice& coin) {
  j = JSON{{"id", coin.id},
           {"name", coin.name},
           {"symbol", coin.symbol},
           {"defaultRPCPort", coin.default_rpc_port},
           {"defaultRPCUser", coin.default_rpc_user},
           {"segwit", coin.segwit}};
}

void to_json(JSON& j, const PoolTest& test) {
  j = JSON{{"connected", test.connected}};
  PutIf(j, "error", test.error);
  PutIf(j, "extranonce1", test.extranonce1);
  PutIf(j, "extranonce2Size", test.extranonce2_size);
  PutIf(j, "localEN2Size", test.local_en2_size);
  PutIf(j, "upstreamDiff", test.upstream_diff);
  PutIf(j, "lastNBits", test.last_nbits);
  PutIf(j, "networkDiff", test.network_diff);
}

void to_json(JSON& j, const SplitPoolState& pool) {
  j = JSON{{"connected", pool.connected},
           {"authorized", pool.authorized},
           {"upstreamDiff", pool.upstream_diff},
           {"healthy", pool.healthy}};
}

void to_json(JSON& j, const UpstreamStatus& s) {
  j = JSON{{"connected", s.connected}};
  PutIf(j, "authorized", s.authorized);
  PutIf(j, "extranonce1", s.extranonce1);
  PutIf(j, "upstreamDiff", s.upstream_diff);
  PutIf(j, "passThrough", s.pass_through);
  PutIf(j, "minerCount", s.miner_count);
  // mode is always written, between minerCount and split, because ordered_json keeps this
  // sequence.
  j["mode"] = s.mode;
  PutIf(j, "split", s.split);
  PutIf(j, "activePool", s.active_pool);
  PutIf(j, "splitPercentA", s.split_percent_a);
  PutIf(j, "poolA", s.pool_a);
  PutIf(j, "poolB", s.pool_b);
}

void to_json(JSON& j, const ProxyReport& report) {
  // Example: with counters absent the result is just {"enabled": false}; with counters but no
  // split, every split key is left out.
  j = JSON{{"enabled", report.counters.has_value()}};
  if (!report.counters) return;
  const stratum::ProxyDiagnostics& c = *report.counters;
  j["sharesIn"] = c.shares_in;
  j["sharesFwd"] = c.shares_fwd;
  j["sharesAccepted"] = c.shares_accepted;
  j["sharesRejected"] = c.shares_rejected;
  j["sharesBelow"] = c.shares_below;
  j["sharesDupe"] = c.shares_dupe;
  j["upstreamDiff"] = c.upstream_diff;
  // minerDiffs is created as an object first, so with no workers it gives {} rather than a missing
  // key.
  j["minerDiffs"] = JSON::object();
  for (const auto& [worker, difficulty] : c.miner_diffs) j["minerDiffs"][worker] = difficulty;
  if (!report.split) return;
  const SplitDiagnostics& s = *report.split;
  j["split"] = true;
  j["activePool"] = s.active_pool;
  j["splitPercentA"] = s.split_percent_a;
  j["sharesFwdA"] = s.shares_fwd_a;
  j["sharesFwdB"] = s.shares_fwd_b;
  j["switchCount"] = s.switch_count;
  PutIf(j, "lastSwitchAt", s.last_switch_at);
  j["poolAHealthy"] = s.pool_a_healthy;
  j["poolBHealthy"] = s.pool_b_healthy;
}

void to_json(JSON& j, const DatabaseInfo& info) {
  j = JSON{{"path", info.path}, {"size", info.size}};
  PutIf(j, "shareRows", info.share_rows);
  PutIf(j, "maxSizeMB", info.max_size_mb);
}

void to_json(JSON& j, const Compaction& c) {
  j = JSON{{"before", c.before}, {"after", c.after}, {"reclaimed", c.reclaimed}};
}

void to_json(JSON& j, const ReconnectReport& r) {
  // Starts as an empty object, so with every field absent the result is {} instead of JSON null.
  j = JSON::object();
  PutIf(j, "error", r.error);
  PutIf(j, "attempted", r.attempted);
  PutIf(j, "success", r.success);
  PutIf(j, "message", r.message);
}

}  // namespace orefold::appcore
