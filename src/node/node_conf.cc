/*
 * Reads a node configuration text into NodeConf in two passes. ParseEntries turns the lines into a
 * flat list of section, key and value, keeping every occurrence in file order. The lookups then
 * scan that list. The active network is decided first, because it chooses the section searched for
 * user, password, host and port.
 */
#include "node/node_conf.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "node/rpc_host.h"
#include "node/text_file.h"

namespace orefold::node {
namespace {

// The length is measured before trimming. The lines before the too-long one are still returned.
constexpr std::size_t kMaxLine = 64 * 1024;

// One "key=value" line; `section` is empty outside any section.
struct Entry {
  std::string section;
  std::string key;
  std::string value;
};

std::optional<Entry> ParseEntry(std::string_view line, const std::string& section) {
  // A line with no "=" gives no entry. Only the first "=" splits the line, so "rpcpassword=a=b"
  // keeps the value "a=b".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  Entry entry{section, std::string(TrimSpace(line.substr(0, equals))),
              std::string(TrimSpace(line.substr(equals + 1)))};
  // "regtest.rpcport=18443" is "rpcport" of the regtest section.
  if (const std::size_t dot = entry.key.find('.'); dot != std::string::npos) {
    // Only the first dot splits, so "a.b.c=1" becomes key "b.c" in section "a". The prefix
    // overrides the bracketed section for this line only.
    entry.section = entry.key.substr(0, dot);
    entry.key.erase(0, dot + 1);
  }
  return entry;
}

std::vector<Entry> ParseEntries(std::string_view text) {
  std::vector<Entry> entries;
  std::string section;
  while (!text.empty()) {
    // find returns npos when no newline remains, so min clamps the end to the text's size and the
    // last line is taken whole.
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (end >= kMaxLine) break;
    const std::string_view line = TrimSpace(text.substr(0, end));
    // Adding 1 skips the newline. For a last line without one, min keeps remove_prefix within the
    // text.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#') continue;
    // A bracketed line sets the section for all later lines: "[regtest]" followed by
    // "rpcport=18443" is stored in section "regtest", and "[]" returns to the unsectioned scope.
    if (line.front() == '[' && line.back() == ']') {
      section = TrimSpace(line.substr(1, line.size() - 2));
    } else if (auto entry = ParseEntry(line, section)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

// The last value of `key` in `section`.
std::optional<std::string> Last(const std::vector<Entry>& entries, std::string_view section,
                                std::string_view key) {
  std::optional<std::string> found;
  for (const Entry& entry : entries) {
    // Scans the whole list without stopping, so the last matching line wins.
    if (entry.section == section && entry.key == key) found = entry.value;
  }
  return found;
}

// The network's own section first, then the lines outside any section.
std::optional<std::string> Lookup(const std::vector<Entry>& entries, std::string_view network,
                                  std::string_view key) {
  // With network "regtest", "[regtest] rpcport=1" beats even a later unsectioned "rpcport=2".
  if (auto value = Last(entries, network, key)) return value;
  return Last(entries, "", key);
}

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "8332x", "" and values outside int all give nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A node reads a bare "regtest=" as set and "regtest=0" as unset.
bool IsSet(const std::optional<std::string>& flag) {
  if (!flag) return false;
  const auto number = ParseInt(*flag);
  // An empty value or any non-zero number such as "1" or "-1" counts as set; "0" and non-numeric
  // text such as "yes" count as unset.
  return flag->empty() || (number && *number != 0);
}

std::string ActiveNetwork(const std::vector<Entry>& entries) {
  // An empty "chain=" is ignored and the flags decide. The flags are tried in table order, so
  // "regtest=1" together with "signet=1" gives regtest, and the flag "testnet" maps to the name
  // "test".
  if (auto chain = Last(entries, "", "chain"); chain && !chain->empty()) return *chain;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFlags = {
      {{"regtest", "regtest"},
       {"testnet", "test"},
       {"testnet4", "testnet4"},
       {"signet", "signet"}}};
  for (const auto& [flag, network] : kFlags) {
    if (IsSet(Last(entries, "", flag))) return std::string(network);
  }
  return "main";
}

void ApplyEndpoint(const std::vector<Entry>& entries, NodeConf& conf) {
  if (auto connect = Lookup(entries, conf.network, "rpcconnect")) {
    // A value ParseRPCHost refuses leaves host and port as they were.
    if (auto endpoint = ParseRPCHost(*connect)) {
      conf.rpc_host = endpoint->host;
      conf.rpc_port = endpoint->port;
    }
  }
  // Runs after rpcconnect, so "rpcport" overrides a port given as "host:port". An out-of-range
  // number keeps the earlier port.
  if (auto port = Lookup(entries, conf.network, "rpcport")) {
    if (auto number = ParseInt(*port); number && IsRPCPort(*number)) conf.rpc_port = *number;
  }
}

}  // namespace

NodeConf ParseNodeConf(std::string_view text) {
  const std::vector<Entry> entries = ParseEntries(text);
  NodeConf conf;
  conf.network = ActiveNetwork(entries);
  conf.rpc_user = Lookup(entries, conf.network, "rpcuser").value_or("");
  conf.rpc_password = Lookup(entries, conf.network, "rpcpassword").value_or("");
  ApplyEndpoint(entries, conf);
  return conf;
}

Result<NodeConf> ReadNodeConf(const std::filesystem::path& path) {
  auto text = ReadTextFile(path);
  if (!text) return Fail("open config", text.error());
  return ParseNodeConf(*text);
}

}  // namespace orefold::node
