/*
 * Unit tests for the util helpers: error chains, duration and hex text, the manual clock and RFC
 * 3339 time text, IPv4 and host text, the stall watch and secrets. Each test calls a helper
 * directly, usually over a table of inputs, and compares its exact output or error message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/clock.h"
#include "util/duration_text.h"
#include "util/error.h"
#include "util/hex.h"
#include "util/ipv4_text.h"
#include "util/secret.h"
#include "util/stall_watch.h"
#include "util/text.h"

namespace orefold::util {
namespace {

TEST(ErrorTest, WrapPrefixesContextAndKeepsInner) {
  // Each Wrap adds its context before the inner message with ": ". Inner is the error one level
  // down, and Root is the innermost one.
  const Error err = Wrap("open db", Wrap("stat", Error("no such file")));
  EXPECT_EQ(err.Message(), "open db: stat: no such file");
  ASSERT_NE(err.Inner(), nullptr);
  EXPECT_EQ(err.Inner()->Message(), "stat: no such file");
  EXPECT_EQ(err.Root().Message(), "no such file");
}

TEST(DurationTextTest, WritesDurationsAsLogText) {
  using namespace std::chrono_literals;
  const struct {
    std::chrono::microseconds duration;
    const char* text;
  } cases[] = {{250us, "250µs"},  {84512us, "84.512ms"}, {250ms, "250ms"}, {1000ms, "1s"},
               {1200ms, "1.2s"},  {2345ms, "2.345s"},    {90s, "1m30s"},   {60s, "1m0s"},
               {0us, "0s"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.duration), c.text) << c.duration.count();
}

TEST(HexTest, EncodesLowerCase) {
  // Upper-case input digits are only byte values; the encoder always writes lower case.
  const Bytes bytes{0x00, 0xab, 0xCD, 0xff};
  EXPECT_EQ(HexEncode(bytes), "00abcdff");
  EXPECT_EQ(HexEncode(std::string_view("")), "");
}

TEST(HexTest, DecodesEitherCase) {
  const auto bytes = HexDecode("00AbcDfF");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, (Bytes{0x00, 0xab, 0xcd, 0xff}));
}

TEST(HexTest, RejectsBadInput) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"abc", "odd length hex string (3 characters)"},
      {"zz", "invalid hex character at offset 0"},
      {"0g", "invalid hex character at offset 1"},
      {"00 1", "invalid hex character at offset 2"},
  };
  // Each error names the zero-based offset of the first bad character. In "00 1" that is the space
  // at offset 2.
  for (const auto& c : cases) {
    const auto result = HexDecode(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().Message(), c.message);
  }
}

TEST(ClockTest, ManualClockMovesOnlyWhenAdvanced) {
  ManualClock clock;
  const auto mono = clock.Now();
  const auto wall = clock.WallNow();
  // A single Advance moves both the monotonic reading and the wall reading by the same 90 s.
  clock.Advance(std::chrono::seconds(90));
  EXPECT_EQ(clock.Now() - mono, std::chrono::seconds(90));
  EXPECT_EQ(clock.WallNow() - wall, std::chrono::seconds(90));
}

TEST(ClockTest, RFC3339) {
  using namespace std::chrono;
  EXPECT_EQ(FormatRFC3339(kZeroTime), "0001-01-01T00:00:00Z");
  const WallTime t = sys_days{2024y / 3 / 9} + 7h + 5min + 31s;
  EXPECT_EQ(FormatRFC3339(t), "2024-03-09T07:05:31Z");
  // A fraction of a second appears only when it is nonzero, with trailing zeros trimmed, as ".5".
  EXPECT_EQ(FormatRFC3339(t + 500ms), "2024-03-09T07:05:31.5Z");
  EXPECT_EQ(UnixSeconds(t), 1709967931);
  EXPECT_EQ(UnixMillis(t + 500ms), 1709967931500);
}

}  // namespace

TEST(IsIPv4Text, OnlyDottedQuads) {
  for (const char* good : {"127.0.0.2", "0.0.0.0", "255.255.255.255", "10.1.2.3"}) {
    EXPECT_TRUE(IsIPv4Text(good)) << good;
  }
  EXPECT_EQ(ParseIPv4Text("10.1.2.255"), (IPv4Quad{10, 1, 2, 255}));
  for (const char* bad :
       {"", "127.0.0", "127.0.0.2.", "127.0.0.256", "127.0.0.2/x", "a.b.c.d", "127.0.0.2:80",
        "127..0.2", "1.2.3.4.5", "user@127.0.0.2", "-1.0.0.0", "0127.0.0.1", "localhost"}) {
    EXPECT_FALSE(IsIPv4Text(bad)) << bad;
  }
}

TEST(HostOfAddressTest, DropsThePort) {
  const struct {
    const char* address;
    const char* host;
  } cases[] = {
      {"192.0.2.7:4028", "192.0.2.7"},     {"192.0.2.7", "192.0.2.7"},
      {"[2001:db8::1]:80", "2001:db8::1"}, {"2001:db8::1", "2001:db8::1"},
      {"rig.lan:3333", "rig.lan"},         {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostOfAddress(c.address), c.host) << c.address;
}

TEST(StallWatchTest, ReportsTheStepStillUnderWay) {
  std::mutex mu;
  std::vector<std::string> reports;
  {
    // The watch reports a step that is still running after 50 ms. The mutex guards `reports`
    // against the watch's callback.
    StallWatch watch(std::chrono::milliseconds(50), [&](const std::string& step, auto) {
      std::lock_guard lock(mu);
      reports.push_back(step);
    });
    watch.Enter("quick");
    // Entering "slow" right after "quick" replaces the current step, so only "slow" can outlast
    // the 50 ms bound during the 200 ms sleep.
    watch.Enter("slow");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The watch has been destroyed at the end of the block above, so `reports` is complete when it
  // is read here.
  std::lock_guard lock(mu);
  ASSERT_FALSE(reports.empty());
  for (const auto& step : reports) EXPECT_EQ(step, "slow");
}

TEST(StallWatchTest, WorkWithinTheBoundIsNotReported) {
  int reports = 0;
  {
    // With a 20 s bound, the watch is destroyed at the end of the block long before any report
    // could be due.
    StallWatch watch(std::chrono::seconds(20), [&](const std::string&, auto) { ++reports; });
    watch.Enter("quick");
  }
  EXPECT_EQ(reports, 0);
}

TEST(SecretTest, IsFreshAnd256Bits) {
  const auto first = NewSecret("test secret");
  const auto second = NewSecret("test secret");
  ASSERT_TRUE(first && second);
  // 64 characters hold 256 bits, four bits to each character.
  EXPECT_EQ(first->size(), 64u);
  EXPECT_NE(*first, *second);
}

TEST(SecretTest, MatchesOnlyTheWholeSecret) {
  EXPECT_TRUE(SecretMatches("abcd", "abcd"));
  EXPECT_FALSE(SecretMatches("abcd", "abce"));
  // A prefix of the secret does not match; only the whole string does.
  EXPECT_FALSE(SecretMatches("abcd", "abc"));
  EXPECT_FALSE(SecretMatches("", ""));
}

}  // namespace orefold::util
