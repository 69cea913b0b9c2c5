#include "config/bridge_settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace orefold::config {
namespace {

Result<int> ParsePort(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return Fail(std::string(kUiPortEnv) + ": not a port number: " + std::string(text));
  }
  return port;
}

// Dotted-quad IPv4: four decimal parts of 0..255.
bool IsIPv4(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const auto digits = static_cast<std::size_t>(end - text.data());
    if (error != std::errc() || digits == 0 || digits > 3 || value > 255) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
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
    if (!IsIPv4(address)) {
      return Fail(std::string(kUiAddressEnv) + ": not an IPv4 address: " + address);
    }
    settings.Address = address;
  }
  return settings;
}

}  // namespace orefold::config
