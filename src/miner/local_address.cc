/*
 * Picks this computer's LAN IPv4 address from the interface list and checks that scan targets are
 * private or loopback networks. Interface bytes become a four-part quad through AsIPv4, and dotted
 * text is parsed through util::ParseIPv4Text. IsPrivate and the 127 check decide what may be
 * scanned.
 */
#include "miner/local_address.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "util/ipv4_text.h"

namespace orefold::miner {

namespace {

using Quad = util::IPv4Quad;

// RFC 4291 2.5.5.2: ::ffff:a.b.c.d carries an IPv4 address in its last 4 bytes.
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Any other length, or 16 bytes without the mapped prefix, is not IPv4.
std::optional<Quad> AsIPv4(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() == 4) return Quad{bytes[0], bytes[1], bytes[2], bytes[3]};
  if (bytes.size() == 16 && std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin())) {
    return Quad{bytes[12], bytes[13], bytes[14], bytes[15]};
  }
  return std::nullopt;
}

bool IsPrivate(const Quad& quad) {
  // 172.16/12 means a second part from 16 to 31: for example 31 & 0xf0 = 16 matches, while 32 &
  // 0xf0 = 32 does not.
  return quad[0] == 10 || (quad[0] == 172 && (quad[1] & 0xf0) == 16) ||
         (quad[0] == 192 && quad[1] == 168);
}

std::string DottedText(const Quad& quad) {
  return fmt::format("{}.{}.{}.{}", quad[0], quad[1], quad[2], quad[3]);
}

}  // namespace

std::string PickLanIPv4(const std::vector<platform::InterfaceAddress>& addresses) {
  std::optional<Quad> first;
  for (const platform::InterfaceAddress& address : addresses) {
    std::optional<Quad> quad = AsIPv4(address.bytes);
    if (!quad || (*quad)[0] == 127) continue;
    // The first private address wins at once; otherwise the first non-loopback public address seen
    // is returned.
    if (IsPrivate(*quad)) return DottedText(*quad);
    if (!first) first = quad;
  }
  return first ? DottedText(*first) : "";
}

bool IsScannableIPv4(const std::string& text) {
  const auto quad = util::ParseIPv4Text(text);
  return quad && (IsPrivate(*quad) || (*quad)[0] == 127);
}

Result<std::string> ScanRangePrefix(const std::string& range) {
  std::string_view text = range;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string network(text);
  if (network.ends_with(".0/24")) {
    network.resize(network.size() - 3);
  } else {
    network += ".0";
  }
  const auto quad = util::ParseIPv4Text(network);
  if (!quad || (*quad)[3] != 0) {
    return Fail(fmt::format("\"{}\" is not a /24 range such as 192.168.1.0/24", text));
  }
  if (!IsScannableIPv4(network)) {
    return Fail(fmt::format(
        "{}/24 is not a private network: only 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 "
        "and 127.0.0.0/8 can be scanned",
        network));
  }
  // Drops the last ".0", leaving the three-part prefix that ScanTargets appends host numbers to.
  return network.substr(0, network.rfind('.'));
}

bool InSameSlash24(const std::string& ip, const std::string& local) {
  const auto a = util::ParseIPv4Text(ip);
  const auto b = util::ParseIPv4Text(local);
  return a && b && (*a)[0] == (*b)[0] && (*a)[1] == (*b)[1] && (*a)[2] == (*b)[2];
}

std::string GetLocalIP() {
  auto addresses = platform::InterfaceAddresses();
  return addresses ? PickLanIPv4(*addresses) : "";
}

}  // namespace orefold::miner
