/*
 * Builds the page server's settings from the BridgeSettings defaults. The port and the address are
 * replaced only when their environment variables are set and non-empty, and the first value that
 * fails its check fails the whole call.
 */
#include "config/bridge_settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "util/ipv4_text.h"

namespace orefold::config {
namespace {

Result<int> ParsePort(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars accepts no sign or spaces, so " 80" fails. "80x" stops early and fails the end
  // check, and "-1" or "70000" parse but fail the range.
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return Fail(std::string(kUiPortEnv) + ": not a port number: " + std::string(text));
  }
  return port;
}

}  // namespace

Result<BridgeSettings> BridgeSettingsFromEnvironment() {
  BridgeSettings settings;
  if (const char* port = std::getenv(kUiPortEnv); port != nullptr && *port != '\0') {
    auto parsed = ParsePort(port);
    if (!parsed) return std::unexpected(parsed.error());
    settings.Port = *parsed;
  }
  if (const char* address = std::getenv(kUiAddressEnv); address != nullptr && *address != '\0') {
    if (!util::IsIPv4Text(address)) {
      return Fail(std::string(kUiAddressEnv) + ": not an IPv4 address: " + address);
    }
    settings.Address = address;
  }
  return settings;
}

}  // namespace orefold::config
