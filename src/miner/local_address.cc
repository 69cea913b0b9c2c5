#include "miner/local_address.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace orefold::miner {

namespace {

using Quad = std::array<std::uint8_t, 4>;

// RFC 4291 2.5.5.2: ::ffff:a.b.c.d carries an IPv4 address in its last 4 bytes.
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::optional<Quad> AsIPv4(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() == 4) return Quad{bytes[0], bytes[1], bytes[2], bytes[3]};
  if (bytes.size() == 16 && std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin())) {
    return Quad{bytes[12], bytes[13], bytes[14], bytes[15]};
  }
  return std::nullopt;
}

}  // namespace

std::string PickLanIPv4(const std::vector<platform::InterfaceAddress>& addresses) {
  for (const platform::InterfaceAddress& address : addresses) {
    std::optional<Quad> quad = AsIPv4(address.bytes);
    if (!quad || (*quad)[0] == 127) continue;
    return fmt::format("{}.{}.{}.{}", (*quad)[0], (*quad)[1], (*quad)[2], (*quad)[3]);
  }
  return "";
}

std::string GetLocalIP() {
  auto addresses = platform::InterfaceAddresses();
  return addresses ? PickLanIPv4(*addresses) : "";
}

}  // namespace orefold::miner
