/*
 * Converts Settings to and from JSON text with nlohmann's ordered_json, which keeps keys in
 * insertion order. Writing builds one object per section with the *JSON helpers and dumps it in
 * ToJSON; SameMiningSettings reuses those helpers and compares the resulting objects instead of
 * the structs. Reading parses the whole text, then walks the sections through ReadSection, which
 * wraps each nested object in an ObjectReader carrying its dotted key path. Each Read* function
 * chains its field reads with All, so the first type error stops the rest. Fields already assigned
 * stay assigned when a later read fails.
 */
#include "config/json.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace orefold::config {
namespace {

using JSON = nlohmann::ordered_json;

// Whole floats are written without a decimal point ("startDiff": 1000).
JSON Number(double value) {
  // Non-finite values and those of magnitude 1e15 or more stay doubles; below that a whole double
  // converts to int64 exactly. Example: 1000.0 is written 1000, while 0.5 stays 0.5.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

JSON PoolEndpointJSON(const PoolEndpoint& pool) {
  return JSON{{"url", pool.URL}, {"workerName", pool.WorkerName}, {"password", pool.Password}};
}

JSON NodeJSON(const NodeConfig& node) {
  JSON j{{"host", node.Host},
         {"port", node.Port},
         {"username", node.Username},
         {"password", node.Password},
         {"useSSL", node.UseSSL}};
  // Optional keys are left out at their empty or zero value, which is also their default, so
  // reading a file without them gives the same struct back.
  if (!node.ZMQBlock.empty()) j["zmqBlock"] = node.ZMQBlock;
  if (node.FallbackPollSec != 0) j["fallbackPollSec"] = node.FallbackPollSec;
  return j;
}

JSON StratumJSON(const StratumConfig& s) {
  return JSON{{"port", s.Port},
              {"maxConn", s.MaxConn},
              {"maxConnPerIP", s.MaxConnPerIP},
              {"authTimeoutSec", s.AuthTimeoutSec},
              {"autoStart", s.AutoStart},
              {"banDurationMinutes", s.BanDurationMinutes},
              {"invalidShareThreshold", Number(s.InvalidShareThreshold)},
              {"invalidShareWindow", s.InvalidShareWindow},
              {"maxMsgPerSec", Number(s.MaxMsgPerSec)},
              {"maxMsgBurst", s.MaxMsgBurst},
              {"maxLineSizeKB", s.MaxLineSizeKB},
              {"nTimeMaxDriftSec", s.NTimeMaxDriftSec}};
}

JSON MiningJSON(const MiningConfig& m) {
  return JSON{{"coin", m.Coin}, {"payoutAddress", m.PayoutAddress}, {"coinbaseTag", m.CoinbaseTag}};
}

JSON VardiffJSON(const VardiffConfig& v) {
  return JSON{{"minDiff", Number(v.MinDiff)},         {"startDiff", Number(v.StartDiff)},
              {"maxDiff", Number(v.MaxDiff)},         {"targetTimeSec", v.TargetTimeSec},
              {"retargetTimeSec", v.RetargetTimeSec}, {"variancePct", Number(v.VariancePct)}};
}

JSON AppJSON(const AppConfig& a) {
  return JSON{{"theme", a.Theme},
              {"logLevel", a.LogLevel},
              {"electricityCost", Number(a.ElectricityCost)},
              {"currencySymbol", a.CurrencySymbol},
              {"currencyCode", a.CurrencyCode},
              {"dbMaxSizeMB", a.DBMaxSizeMB},
              {"lanPage", a.LANPage},
              {"metricsEnabled", a.MetricsEnabled},
              {"metricsAddress", a.MetricsAddress},
              {"metricsPort", a.MetricsPort},
              {"metricsToken", a.MetricsToken},
              {"blockExplorerURL", a.BlockExplorerURL},
              {"offlineMinerHours", a.OfflineMinerHours}};
}

JSON ProxyJSON(const ProxyConfig& p) {
  JSON j{{"url", p.URL}, {"workerName", p.WorkerName}, {"password", p.Password}};
  // passThrough is written only when true, and split only when the optional holds a value.
  if (p.PassThrough) j["passThrough"] = true;
  if (p.Split) {
    j["split"] = JSON{{"enabled", p.Split->Enabled},
                      {"poolB", PoolEndpointJSON(p.Split->PoolB)},
                      {"splitPercentA", p.Split->SplitPercentA}};
  }
  return j;
}

JSON ChannelJSON(const NotifyChannel& c) {
  JSON j{{"enabled", c.Enabled}, {"kinds", c.Kinds}};
  // url, token and chatId appear only when non-empty, while kinds is always written, even as an
  // empty array.
  if (!c.URL.empty()) j["url"] = c.URL;
  if (!c.Token.empty()) j["token"] = c.Token;
  if (!c.ChatID.empty()) j["chatId"] = c.ChatID;
  return j;
}

JSON NotifyJSON(const NotifyConfig& n) {
  return JSON{{"desktop", ChannelJSON(n.Desktop)},   {"page", ChannelJSON(n.Page)},
              {"webhook", ChannelJSON(n.Webhook)},   {"ntfy", ChannelJSON(n.Ntfy)},
              {"discord", ChannelJSON(n.Discord)},   {"telegram", ChannelJSON(n.Telegram)},
              {"telegramAPI", n.TelegramAPI},        {"hashrateDropPct", n.HashrateDropPct}};
}

// Reads the keys of one JSON object into fields, naming the key path in errors.
class ObjectReader {
 public:
  // Holds a reference to the object, so a reader must not outlive the JSON it was built from.
  ObjectReader(const JSON& object, std::string path) : object_(object), path_(std::move(path)) {}

  Status Text(const char* key, std::string& out) const {
    const JSON* v = find(key);
    if (!v) return {};
    // A wrong type is an error rather than a skip, and `out` keeps its value.
    if (!v->is_string()) return typeError(key, "a string", *v);
    out = v->get<std::string>();
    return {};
  }

  Status Bool(const char* key, bool& out) const {
    const JSON* v = find(key);
    if (!v) return {};
    if (!v->is_boolean()) return typeError(key, "a boolean", *v);
    out = v->get<bool>();
    return {};
  }

  Status Int(const char* key, int& out) const {
    const JSON* v = find(key);
    if (!v) return {};
    // nlohmann parses non-negative whole numbers as unsigned and negative ones as signed, while
    // floats such as 8.0 match neither branch and fail. Example: 3000000000 is unsigned but above
    // INT_MAX, and the signed branch excludes unsigned values, so it is reported out of range.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<int>::max()) {
      out = static_cast<int>(v->get<std::uint64_t>());
      return {};
    }
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      const auto n = v->get<std::int64_t>();
      if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
        out = static_cast<int>(n);
        return {};
      }
    }
    return typeError(key, "an integer in range", *v);
  }

  Status Float(const char* key, double& out) const {
    const JSON* v = find(key);
    if (!v) return {};
    // Any number is accepted, integers included, so "startDiff": 1000 reads back as 1000.0.
    if (!v->is_number()) return typeError(key, "a number", *v);
    out = v->get<double>();
    return {};
  }

  Status TextList(const char* key, std::vector<std::string>& out) const {
    const JSON* v = find(key);
    if (!v) return {};
    if (!v->is_array()) return typeError(key, "an array of strings", *v);
    std::vector<std::string> list;
    // The list is built aside and assigned only when every item is a string, so a bad item leaves
    // the old list whole; the error shows the entire array.
    for (const JSON& item : *v) {
      if (!item.is_string()) return typeError(key, "an array of strings", *v);
      list.push_back(item.get<std::string>());
    }
    out = std::move(list);
    return {};
  }

  // The object under `key`, or nullptr when absent or null.
  Result<const JSON*> Object(const char* key) const {
    const JSON* v = find(key);
    // A nullptr here means success with no section, which ReadSection and ReadProxy take as
    // keeping the current values.
    if (!v) return nullptr;
    if (!v->is_object()) return typeError(key, "an object", *v);
    return v;
  }

  // Builds the dotted key paths used in errors. Example: key "kinds" under path "notify.telegram"
  // gives "notify.telegram.kinds", while at the root the key stands alone.
  std::string Path(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

 private:
  // Absent keys and nulls keep the current value.
  const JSON* find(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::unexpected<Error> typeError(const char* key, const char* wanted, const JSON& got) const {
    // dump() puts the offending value into the message as JSON text, e.g. stratum.port: expected
    // an integer in range, got "80".
    return Fail(fmt::format("{}: expected {}, got {}", Path(key), wanted, got.dump()));
  }

  const JSON& object_;
  std::string path_;
};

// Runs each read in turn and stops at the first failure.
template <class... Reads>
Status All(Reads&&... reads) {
  Status result;
  ((result = result.has_value() ? reads() : result), ...);
  return result;
}

Status ReadNode(const ObjectReader& r, NodeConfig& n) {
  return All([&] { return r.Text("host", n.Host); }, [&] { return r.Int("port", n.Port); },
             [&] { return r.Text("username", n.Username); },
             [&] { return r.Text("password", n.Password); },
             [&] { return r.Bool("useSSL", n.UseSSL); },
             [&] { return r.Text("zmqBlock", n.ZMQBlock); },
             [&] { return r.Int("fallbackPollSec", n.FallbackPollSec); });
}

Status ReadStratum(const ObjectReader& r, StratumConfig& s) {
  return All([&] { return r.Int("port", s.Port); }, [&] { return r.Int("maxConn", s.MaxConn); },
             [&] { return r.Int("maxConnPerIP", s.MaxConnPerIP); },
             [&] { return r.Int("authTimeoutSec", s.AuthTimeoutSec); },
             [&] { return r.Bool("autoStart", s.AutoStart); },
             [&] { return r.Int("banDurationMinutes", s.BanDurationMinutes); },
             [&] { return r.Float("invalidShareThreshold", s.InvalidShareThreshold); },
             [&] { return r.Int("invalidShareWindow", s.InvalidShareWindow); },
             [&] { return r.Float("maxMsgPerSec", s.MaxMsgPerSec); },
             [&] { return r.Int("maxMsgBurst", s.MaxMsgBurst); },
             [&] { return r.Int("maxLineSizeKB", s.MaxLineSizeKB); },
             [&] { return r.Int("nTimeMaxDriftSec", s.NTimeMaxDriftSec); });
}

Status ReadMining(const ObjectReader& r, MiningConfig& m) {
  return All([&] { return r.Text("coin", m.Coin); },
             [&] { return r.Text("payoutAddress", m.PayoutAddress); },
             [&] { return r.Text("coinbaseTag", m.CoinbaseTag); });
}

Status ReadVardiff(const ObjectReader& r, VardiffConfig& v) {
  return All([&] { return r.Float("minDiff", v.MinDiff); },
             [&] { return r.Float("startDiff", v.StartDiff); },
             [&] { return r.Float("maxDiff", v.MaxDiff); },
             [&] { return r.Int("targetTimeSec", v.TargetTimeSec); },
             [&] { return r.Int("retargetTimeSec", v.RetargetTimeSec); },
             [&] { return r.Float("variancePct", v.VariancePct); });
}

Status ReadApp(const ObjectReader& r, AppConfig& a) {
  return All([&] { return r.Text("theme", a.Theme); },
             [&] { return r.Text("logLevel", a.LogLevel); },
             [&] { return r.Float("electricityCost", a.ElectricityCost); },
             [&] { return r.Text("currencySymbol", a.CurrencySymbol); },
             [&] { return r.Text("currencyCode", a.CurrencyCode); },
             [&] { return r.Int("dbMaxSizeMB", a.DBMaxSizeMB); },
             [&] { return r.Bool("lanPage", a.LANPage); },
             [&] { return r.Bool("metricsEnabled", a.MetricsEnabled); },
             [&] { return r.Text("metricsAddress", a.MetricsAddress); },
             [&] { return r.Int("metricsPort", a.MetricsPort); },
             [&] { return r.Text("metricsToken", a.MetricsToken); },
             [&] { return r.Text("blockExplorerURL", a.BlockExplorerURL); },
             [&] { return r.Int("offlineMinerHours", a.OfflineMinerHours); });
}

Status ReadPoolEndpoint(const ObjectReader& r, PoolEndpoint& p) {
  return All([&] { return r.Text("url", p.URL); },
             [&] { return r.Text("workerName", p.WorkerName); },
             [&] { return r.Text("password", p.Password); });
}

// Reads the object under `key` into `section` when present.
template <class Section, class ReadFn>
Status ReadSection(const ObjectReader& parent, const char* key, Section& section, ReadFn read) {
  auto object = parent.Object(key);
  if (!object) return std::unexpected(object.error());
  // An absent or null section leaves the struct at its current values.
  if (!*object) return {};
  // The child reader borrows the object from the parent's JSON, which outlives this call.
  return read(ObjectReader(**object, parent.Path(key)), section);
}

// poolB is a nested object read through ReadSection with its own dotted path, proxy.split.poolB.
Status ReadSplit(const ObjectReader& r, SplitConfig& s) {
  return All([&] { return r.Bool("enabled", s.Enabled); },
             [&] { return ReadSection(r, "poolB", s.PoolB, ReadPoolEndpoint); },
             [&] { return r.Int("splitPercentA", s.SplitPercentA); });
}

Status ReadProxy(const ObjectReader& r, ProxyConfig& p) {
  // The split object is looked up first because emplace must run before the read lambda
  // dereferences p.Split. When split is absent, an existing Split is left as it was.
  auto split = r.Object("split");
  if (!split) return std::unexpected(split.error());
  if (*split) p.Split.emplace();  // a present split section starts from zero values
  return All(
      [&] { return r.Text("url", p.URL); }, [&] { return r.Text("workerName", p.WorkerName); },
      [&] { return r.Text("password", p.Password); },
      [&] { return r.Bool("passThrough", p.PassThrough); },
      [&] {
        // `split` is the Result from above, so *split is the object pointer, tested again for null
        // here.
        return *split ? ReadSplit(ObjectReader(**split, r.Path("split")), *p.Split) : Status{};
      });
}

Status ReadChannel(const ObjectReader& r, NotifyChannel& c) {
  return All([&] { return r.Bool("enabled", c.Enabled); },
             [&] { return r.TextList("kinds", c.Kinds); }, [&] { return r.Text("url", c.URL); },
             [&] { return r.Text("token", c.Token); }, [&] { return r.Text("chatId", c.ChatID); });
}

Status ReadNotify(const ObjectReader& r, NotifyConfig& n) {
  return All([&] { return ReadSection(r, "desktop", n.Desktop, ReadChannel); },
             [&] { return ReadSection(r, "page", n.Page, ReadChannel); },
             [&] { return ReadSection(r, "webhook", n.Webhook, ReadChannel); },
             [&] { return ReadSection(r, "ntfy", n.Ntfy, ReadChannel); },
             [&] { return ReadSection(r, "discord", n.Discord, ReadChannel); },
             [&] { return ReadSection(r, "telegram", n.Telegram, ReadChannel); },
             [&] { return r.Text("telegramAPI", n.TelegramAPI); },
             [&] { return r.Int("hashrateDropPct", n.HashrateDropPct); });
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; keep the readable rest.
std::string ParseErrorText(const nlohmann::json::exception& e) {
  std::string text = e.what();
  const auto end = text.find("] ");
  // Keeps the text after the first "] "; a message without one is returned whole.
  return end == std::string::npos ? text : text.substr(end + 2);
}

}  // namespace

Result<std::string> ToJSON(const Settings& s) {
  // The section order here is the key order in the file, since ordered_json keeps insertion order.
  const JSON j{{"node", NodeJSON(s.Node)},       {"stratum", StratumJSON(s.Stratum)},
               {"mining", MiningJSON(s.Mining)}, {"vardiff", VardiffJSON(s.Vardiff)},
               {"app", AppJSON(s.App)},          {"proxy", ProxyJSON(s.Proxy)},
               {"notify", NotifyJSON(s.Notify)}, {"miningMode", s.MiningMode}};
  try {
    // dump throws a type_error for strings that are not valid UTF-8. That error carries the same
    // bracketed prefix, which ParseErrorText strips.
    return j.dump(2);
  } catch (const nlohmann::json::exception& e) {  // text that is not valid UTF-8
    return Fail(ParseErrorText(e));
  }
}

bool SameMiningSettings(const Settings& a, const Settings& b) {
  // Compares the JSON forms the writer produces rather than the structs field by field. The app
  // and notify sections are left out, so settings that differ only there count as the same.
  return a.MiningMode == b.MiningMode && NodeJSON(a.Node) == NodeJSON(b.Node) &&
         StratumJSON(a.Stratum) == StratumJSON(b.Stratum) &&
         MiningJSON(a.Mining) == MiningJSON(b.Mining) &&
         VardiffJSON(a.Vardiff) == VardiffJSON(b.Vardiff) && ProxyJSON(a.Proxy) == ProxyJSON(b.Proxy);
}

Status FromJSON(std::string_view text, Settings& s) {
  JSON root;
  try {
    // Parse errors arrive as exceptions and are turned into a Fail with the library's prefix
    // removed.
    root = JSON::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(ParseErrorText(e));
  }
  // A top-level array, string or number is rejected before any field is touched.
  if (!root.is_object())
    return Fail(fmt::format("expected a JSON object, got {}", root.type_name()));
  // The root reader has an empty path, so top-level keys appear in errors without a leading dot.
  const ObjectReader r(root, "");
  // Sections are read in file order, and a failing section stops the rest while earlier sections
  // stay updated; LoadFrom returns the error and does not hand back that Config.
  return All([&] { return ReadSection(r, "node", s.Node, ReadNode); },
             [&] { return ReadSection(r, "stratum", s.Stratum, ReadStratum); },
             [&] { return ReadSection(r, "mining", s.Mining, ReadMining); },
             [&] { return ReadSection(r, "vardiff", s.Vardiff, ReadVardiff); },
             [&] { return ReadSection(r, "app", s.App, ReadApp); },
             [&] { return ReadSection(r, "proxy", s.Proxy, ReadProxy); },
             [&] { return ReadSection(r, "notify", s.Notify, ReadNotify); },
             [&] { return r.Text("miningMode", s.MiningMode); });
}

}  // namespace orefold::config
