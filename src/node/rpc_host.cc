/*
 * Checks an "rpcconnect" value and splits it into host and port. ParseRPCHost chooses one of three
 * shapes from the first character and the colon count: bracketed IPv6, bare IPv6 (two or more
 * colons), or a name or IPv4 address with at most one colon. WithPort then reads an optional
 * ":port" suffix through ParsePort.
 */
#include "node/rpc_host.h"

#include <algorithm>
#include <charconv>

namespace orefold::node {
namespace {

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsHostName(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return IsAlnum(c) || c == '.' || c == '-' || c == '_';
  });
}

// Hex digits, ':' and '.' (an embedded IPv4 tail); at least one ':'.
bool IsIPv6(std::string_view text) {
  return text.find(':') != std::string_view::npos &&
         std::ranges::all_of(text, [](char c) { return IsHex(c) || c == ':' || c == '.'; });
}

std::optional<int> ParsePort(std::string_view text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // A range error, trailing characters and ports outside 1-65535 all give nullopt, so "8332x", ""
  // and "0" each fail.
  if (ec != std::errc() || end != text.data() + text.size() || !IsRPCPort(port))
    return std::nullopt;
  return port;
}

std::optional<RPCHost> WithPort(std::string host, std::string_view port_text) {
  // An empty suffix means no port, stored as 0. A suffix that does not start with ':', as in
  // "[::1]x", is rejected.
  if (port_text.empty()) return RPCHost{std::move(host), 0};
  if (port_text.front() != ':') return std::nullopt;
  const auto port = ParsePort(port_text.substr(1));
  if (!port) return std::nullopt;
  return RPCHost{std::move(host), *port};
}

std::optional<RPCHost> ParseBracketed(std::string_view text) {
  const std::size_t close = text.find(']');
  // The text starts with '[', so close is at least 1. For "[::1]:8332" close is 4, "::1" is
  // checked, "[::1]" keeps its brackets and ":8332" goes to WithPort.
  if (close == std::string_view::npos || !IsIPv6(text.substr(1, close - 1))) return std::nullopt;
  return WithPort(std::string(text.substr(0, close + 1)), text.substr(close + 1));
}

}  // namespace

bool IsRPCPort(int port) {
  return port >= 1 && port <= 65535;
}

std::optional<RPCHost> ParseRPCHost(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') return ParseBracketed(text);
  const auto colons = std::ranges::count(text, ':');
  // Two or more colons without brackets can only be IPv6. Such an address has no port and gets
  // brackets so it fits a URL.
  if (colons >= 2) {
    if (!IsIPv6(text)) return std::nullopt;
    return RPCHost{"[" + std::string(text) + "]", 0};
  }
  // With no colon, find gives npos and min makes the whole text the host with an empty suffix.
  // "node:8332" splits at index 4.
  const std::size_t colon = std::min(text.find(':'), text.size());
  if (!IsHostName(text.substr(0, colon))) return std::nullopt;
  return WithPort(std::string(text.substr(0, colon)), text.substr(colon));
}

}  // namespace orefold::node
