// Reading the devices' system information and the pure parts of the device
// API: key matching, type checks, derived figures, request text, addresses.
#include "miner/device_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "miner/device_api.h"
#include "miner/local_address.h"

namespace orefold::miner {
namespace {

TEST(ParseSystemInfo, MatchesKeysWithoutCaseAndSkipsUnknownAndNull) {
  // Key matching ignores case ("POWER", "asicmodel", "VrTemp"); the unknown key is skipped even
  // though it holds an array, and the null hostname leaves the field empty.
  auto info = ParseSystemInfo(
      R"({"POWER": 12.5, "hashrate": 7, "asicmodel": "X1", "StratumPort": 3333,
          "bestDiff": 4500000, "unknown": [1, {}], "hostname": null, "VrTemp": 40})");
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->power, 12.5);
  EXPECT_EQ(info->hash_rate, 7);
  EXPECT_EQ(info->asic_model, "X1");
  EXPECT_EQ(info->stratum_port, 3333);
  // A numeric bestDiff is turned into text the way BestDiffText does, so 4500000 becomes
  // "4.5e+06".
  EXPECT_EQ(info->best_diff, "4.5e+06");
  EXPECT_EQ(info->hostname, "");
  EXPECT_EQ(info->vr_temp, 40);
}

TEST(ParseSystemInfo, OneWronglyTypedKeyMakesTheAnswerUnusable) {
  // Each body either has one key of the wrong JSON type or is not a complete JSON object; for
  // stratumPort a string, a fractional-form number and a 20-digit integer are all refused.
  const char* bodies[] = {
      R"({"hashRate": "fast"})",
      R"({"stratumPort": "3333"})",
      R"({"stratumPort": 3333.0})",
      R"({"stratumPort": 18446744073709551615})",
      R"({"ASICModel": 5})",
      R"({"temp": [52]})",
      R"({"freeHeap": true})",
      R"({"power": 1, "Hostname": {}})",
      "[]",
      "null",
      "\"text\"",
      "{\"power\": 1",
      "",
  };
  for (const char* body : bodies) EXPECT_FALSE(ParseSystemInfo(body)) << body;
}

TEST(ParseSystemInfo, ErrorNamesTheKeyAndTheTypes) {
  auto info = ParseSystemInfo(R"({"hashRate": "fast"})");
  ASSERT_FALSE(info);
  // The message quotes the key as it was sent ("hashRate"), along with both the type found and the
  // type wanted.
  EXPECT_EQ(info.error().Message(), "system info: key \"hashRate\" is a string, want a number");
}

TEST(BestDiffText, ShortestFormWithExponentFromAMillion) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},       {123456, "123456"},        {999999, "999999"},
      {1e6, "1e+06"}, {1234567, "1.234567e+06"}, {2.5e21, "2.5e+21"},
      {0.5, "0.5"},   {0.0001, "0.0001"},        {0.00001, "1e-05"},
      {-3, "-3"},     {4096.75, "4096.75"},
  };
  for (const Case& c : cases) EXPECT_EQ(BestDiffText(c.value), c.text) << c.value;
}

TEST(BestDiffText, TextValuesPassUnchanged) {
  // When bestDiff is sent as a string, it is kept verbatim, with no reformatting.
  auto info = ParseSystemInfo(R"({"bestDiff": "1.25M"})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->best_diff, "1.25M");
}

TEST(PowerWatts, FallsBackToVoltageTimesCurrent) {
  struct Case {
    double power, voltage, current, watts;
  } cases[] = {
      {14, 5000, 3000, 14},                   // reported power wins
      {0, 5000, 3000, 15},                    // mV x mA / 10^6
      {-1, 5000, 3000, 15}, {0, 0, 3000, 0},  // no voltage: no figure
      {0, 5000, 0, 0},
  };
  // A reported power above zero wins; otherwise watts are millivolts times milliamps over 10^6, so
  // 5000 x 3000 / 10^6 = 15. A zero voltage or current gives 0.
  for (const Case& c : cases) {
    DeviceSystemInfo info{.power = c.power, .voltage = c.voltage, .current = c.current};
    EXPECT_DOUBLE_EQ(PowerWatts(info), c.watts) << c.power << " " << c.voltage << " " << c.current;
  }
}

TEST(ToDiscoveredMiner, PoolWithPortOnlyWhenAboveZeroAndHashrateAsSentInGiga) {
  // The hash rate is copied through in the unit the device sent, with no conversion.
  DeviceSystemInfo info{.temp = 61.5,
                        .hash_rate = 1210.5,  // a 1.2 TH/s board
                        .hostname = "rig",
                        .asic_model = "X1",
                        .stratum_url = "pool.invalid",
                        .stratum_port = 0,
                        .version = "v1"};
  // A stratum port of 0 leaves the pool as the bare URL.
  DiscoveredMiner miner = ToDiscoveredMiner("127.0.0.9", info);
  EXPECT_EQ(miner.current_pool, "pool.invalid");
  EXPECT_DOUBLE_EQ(miner.hashrate, 1210.5);
  EXPECT_EQ(miner.firmware, "v1");
  info.stratum_port = 3333;
  // A positive port is appended after a colon.
  EXPECT_EQ(ToDiscoveredMiner("127.0.0.9", info).current_pool, "pool.invalid:3333");
}

TEST(IsMiningDevice, NeedsAModelOrAHashRate) {
  // An empty record has neither a model nor a hash rate, so it is not a miner; either one alone is
  // enough.
  EXPECT_FALSE(IsMiningDevice({}));
  EXPECT_TRUE(IsMiningDevice({.hash_rate = 5}));
  EXPECT_TRUE(IsMiningDevice({.asic_model = "X1"}));
}

TEST(PoolSettingsBody, SortedKeysNoSpacesEscapedText) {
  // Keys come out in sorted order with no whitespace, and the quote and backslash in the user are
  // JSON-escaped.
  EXPECT_EQ(PoolSettingsBody("192.0.2.1", 10333, "bc1q\"x\\y"),
            R"({"stratumPort":10333,"stratumURL":"192.0.2.1","stratumUser":"bc1q\"x\\y"})");
  // Bytes that are not valid UTF-8 in the user must not make body building throw.
  EXPECT_NO_THROW(PoolSettingsBody("host", 1, "\xff\xfe"));  // not UTF-8
}

TEST(DeviceURL, PortOnlyWhenNotEighty) {
  // Port 80 is left out of the URL, and any other port is written after the host.
  EXPECT_EQ(DeviceURL("127.0.0.2", 80, "/api/system"), "http://127.0.0.2/api/system");
  EXPECT_EQ(DeviceURL("127.0.0.2", 8080, "/api/system/info"),
            "http://127.0.0.2:8080/api/system/info");
}

// From the cases: the first private IPv4 wins even when a public one comes first; failing that,
// the first non-loopback IPv4 wins. IPv6 addresses are skipped unless IPv4-mapped, in which case
// they count as their IPv4 form. Loopback is never picked.
TEST(PickLanIPv4, FirstPrivateElseFirstNonLoopbackIPv4) {
  using Bytes = std::vector<std::uint8_t>;
  Bytes loopback = {127, 0, 0, 1};
  Bytes v6(16, 0x20);
  Bytes mapped_loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 9};
  struct Case {
    std::vector<Bytes> addresses;
    const char* picked;
  } cases[] = {
      {{}, ""},
      {{loopback}, ""},  // a computer with only loopback scans nothing
      {{loopback, v6, mapped_loopback}, ""},
      {{loopback, v6, {10, 0, 0, 7}, {10, 0, 0, 8}}, "10.0.0.7"},
      {{v6, mapped, {10, 0, 0, 7}}, "10.0.0.9"},
      {{{203, 0, 113, 5}, {192, 168, 1, 5}}, "192.168.1.5"},  // the private one, though second
      {{{203, 0, 113, 5}, {172, 32, 0, 1}}, "203.0.113.5"},   // 172.32 is not private
      {{{203, 0, 113, 5}, {172, 31, 0, 1}}, "172.31.0.1"},
  };
  for (const Case& c : cases) {
    std::vector<platform::InterfaceAddress> list;
    // Each raw byte list becomes an interface address; 4 bytes are IPv4 and 16 bytes are IPv6.
    for (const Bytes& bytes : c.addresses) list.push_back({bytes});
    EXPECT_EQ(PickLanIPv4(list), c.picked);
  }
}

// Scans and nudges stay on private or loopback networks, within the local /24.
TEST(LocalNetwork, ScannableRangesAndTheLocalSlash24) {
  for (const char* ip : {"10.1.2.3", "172.16.0.1", "172.31.255.1", "192.168.0.9", "127.0.0.1"}) {
    EXPECT_TRUE(IsScannableIPv4(ip)) << ip;
  }
  // Public addresses, the edges just outside the private ranges, empty text, three-part addresses
  // and host names are all refused.
  for (const char* ip : {"203.0.113.5", "172.32.0.1", "192.169.0.1", "", "10.1.2", "host.lan"}) {
    EXPECT_FALSE(IsScannableIPv4(ip)) << ip;
  }
  EXPECT_TRUE(InSameSlash24("192.168.1.77", "192.168.1.5"));
  EXPECT_FALSE(InSameSlash24("192.168.2.77", "192.168.1.5"));
  // An address carrying a port does not match, even when its /24 is the same.
  EXPECT_FALSE(InSameSlash24("192.168.1.77:4028", "192.168.1.5"));
  // An empty local address never matches.
  EXPECT_FALSE(InSameSlash24("192.168.1.77", ""));
}

// The range a user types is a private or loopback /24, or refused with why.
TEST(LocalNetwork, ScanRangeIsAPrivateSlash24) {
  struct Case {
    const char* range;
    const char* prefix;  // empty: refused
    const char* error_part;
  };
  // Accepted forms are "a.b.c.0/24" or a bare three-part prefix, with surrounding spaces trimmed;
  // the prefix comes back without a trailing dot. Refused forms are a different mask, a nonzero
  // host part, a full address without a mask, an octet above 255, empty text and non-numeric text.
  const Case cases[] = {
      {"192.168.1.0/24", "192.168.1", ""},
      {" 10.0.7 ", "10.0.7", ""},
      {"172.31.4.0/24", "172.31.4", ""},
      {"127.0.5.0/24", "127.0.5", ""},
      {"8.8.8.0/24", "", "8.8.8.0/24 is not a private network"},
      {"172.32.0.0/24", "", "not a private network"},
      {"192.168.1.0/16", "", "is not a /24 range"},
      {"192.168.1.7/24", "", "is not a /24 range"},
      {"192.168.1.0", "", "is not a /24 range"},
      {"192.168.300", "", "is not a /24 range"},
      {"", "", "is not a /24 range"},
      {"lan/24", "", "is not a /24 range"},
  };
  for (const Case& c : cases) {
    auto prefix = ScanRangePrefix(c.range);
    // An empty expected prefix marks a case that must be refused.
    if (*c.prefix != '\0') {
      ASSERT_TRUE(prefix) << c.range << ": " << prefix.error().Message();
      EXPECT_EQ(*prefix, c.prefix);
    } else {
      ASSERT_FALSE(prefix) << c.range;
      EXPECT_THAT(prefix.error().Message(), ::testing::HasSubstr(c.error_part)) << c.range;
    }
  }
}

TEST(InterfaceAddresses, ListsLoopbackInNetworkOrder) {
  auto addresses = platform::InterfaceAddresses();
  ASSERT_TRUE(addresses) << addresses.error().Message();
  std::vector<std::uint8_t> loopback = {127, 0, 0, 1};
  EXPECT_TRUE(std::ranges::any_of(*addresses, [&](const auto& a) { return a.bytes == loopback; }));
}

}  // namespace
}  // namespace orefold::miner
