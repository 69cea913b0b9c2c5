// The pure pieces of the pool client: addresses, extranonce layout, prefixes,
// and the readers that decide which pool messages are trusted.
#include <gtest/gtest.h>

#include <cmath>

#include "upstream/job_params.h"
#include "upstream/layout.h"
#include "upstream/pool_messages.h"

namespace orefold::upstream {
namespace {

using wire::JSON;
using namespace std::chrono_literals;

TEST(NormalizeURL, StripsSchemeAndTrailingSlashOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"stratum+tcp://pool.example:3333/", "pool.example:3333"},
      {"stratum://pool.example:3333", "pool.example:3333"},
      {"pool.example:3333//", "pool.example:3333/"},
      {"http://pool.example:3333", "http://pool.example:3333"},
      {"127.0.0.1:1", "127.0.0.1:1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeURL(in), out) << in;
}

// Brackets around an IPv6 host are dropped. A missing or empty port gives an empty result.
TEST(SplitHostPort, ReadsHostAndPortAndRejectsAMissingPort) {
  EXPECT_EQ(SplitHostPort("127.0.0.1:3333")->host, "127.0.0.1");
  EXPECT_EQ(SplitHostPort("[::1]:3333")->host, "::1");
  EXPECT_EQ(SplitHostPort("[::1]:3333")->port, "3333");
  EXPECT_FALSE(SplitHostPort("pool.example"));
  EXPECT_FALSE(SplitHostPort("pool.example:"));
}

// Each row is pool bytes, prefix bytes and local bytes. The prefix is at most 2 bytes; 4 pool
// bytes give 1+3 rather than 2+2. Local bytes never drop below 1, even when the pool offers 0.
TEST(LayoutFor, EveryMinerGetsAPrefixWhereTheSpaceAllows) {
  const struct {
    int pool, prefix, local;
  } cases[] = {{8, 2, 6}, {5, 2, 3}, {4, 1, 3}, {2, 1, 1}, {1, 0, 1}, {0, 0, 1}, {16, 2, 14}};
  for (const auto& c : cases) {
    const ExtranonceLayout layout = LayoutFor(c.pool);
    EXPECT_EQ(layout.prefix_bytes, c.prefix) << c.pool;
    EXPECT_EQ(layout.local_en2_size, c.local) << c.pool;
  }
}

// The counter is written in 2*width lowercase hex digits and reduced modulo 256^width. With width
// 2, 0x10000 becomes "0000"; with width 1, 0x1ab keeps only "ab".
TEST(FormatMinerPrefix, ZeroPaddedAndWrapsAtTheWidth) {
  EXPECT_EQ(FormatMinerPrefix(1, 2), "0001");
  EXPECT_EQ(FormatMinerPrefix(0xffff, 2), "ffff");
  EXPECT_EQ(FormatMinerPrefix(0x10000, 2), "0000");
  EXPECT_EQ(FormatMinerPrefix(0x10001, 2), "0001");
  EXPECT_EQ(FormatMinerPrefix(0x1ab, 1), "ab");
}

// The nine notify params in wire order: job id, 64-digit prevhash, coinbase1, coinbase2, merkle
// branches, version, nbits, ntime and the clean flag.
JSON GoodNotify() {
  return JSON::array({"1a", std::string(64, 'a'), "01000000", "ffffffff",
                      JSON::array({std::string(64, 'b')}), "20000000", "1d00ffff", "5f5e1000",
                      true});
}

// Returns a copy of the good job with one param swapped, so each case differs from a valid job in
// exactly one field.
JSON NotifyWith(std::size_t index, JSON value) {
  JSON params = GoodNotify();
  params[index] = std::move(value);
  return params;
}

TEST(ParseJobNotify, ReadsAWellFormedJob) {
  const auto parsed = ParseJobNotify(GoodNotify());
  ASSERT_TRUE(parsed) << parsed.error().Message();
  EXPECT_EQ(parsed->job.job_id, "1a");
  EXPECT_EQ(parsed->job.merkle_branches.size(), 1u);
  EXPECT_EQ(parsed->job.nbits, "1d00ffff");
  EXPECT_TRUE(parsed->job.clean_jobs);
  // The id came as a string here, so job_id_from_raw stays false.
  EXPECT_FALSE(parsed->job_id_from_raw);
}

// These fields never reject a job. A numeric id is turned into its digits, a null or empty id
// becomes "0", null or empty branches mean none, and a non-boolean clean flag counts as false.
TEST(ParseJobNotify, LenientFieldsTakeTheirDefaults) {
  const struct {
    std::size_t index;
    JSON value;
    std::string job_id;
    std::size_t branches;
    bool clean;
  } cases[] = {
      {0, 12345, "12345", 1, true},       // a numeric id is the text of its digits
      {0, nullptr, "0", 1, true},         // no id at all
      {0, "", "0", 1, true},              // an empty one too
      {4, nullptr, "1a", 0, true},        // null branches: none
      {4, JSON::array(), "1a", 0, true},  // empty list
      {8, "yes", "1a", 1, false},         // clean flag that is not a boolean
  };
  for (const auto& c : cases) {
    const auto parsed = ParseJobNotify(NotifyWith(c.index, c.value));
    ASSERT_TRUE(parsed) << c.value.dump() << ": " << parsed.error().Message();
    EXPECT_EQ(parsed->job.job_id, c.job_id);
    EXPECT_EQ(parsed->job.merkle_branches.size(), c.branches);
    EXPECT_EQ(parsed->job.clean_jobs, c.clean);
  }
}

// Each error message starts with the field and, for length errors, the actual and expected
// lengths. An odd-length hex string such as the 7-digit coinbase1 fails as bad hex. A field of the
// wrong JSON type fails as unparseable.
TEST(ParseJobNotify, DropsJobsWithBadFields) {
  const struct {
    JSON params;
    std::string error;  // the start of the log line
  } cases[] = {
      {JSON::array({"1a", "00"}), "invalid mining.notify params: "},
      {JSON::object(), "invalid mining.notify params: "},
      {NotifyWith(1, std::string(63, 'a')), "invalid prevHash length 63 (expected 64): "},
      {NotifyWith(7, "5f5e100000"), "invalid ntime length 10 (expected 8): "},
      {NotifyWith(5, "2000000"), "invalid version length 7 (expected 8): "},
      {NotifyWith(6, "1d00fff"), "invalid nbits length 7 (expected 8): "},
      {NotifyWith(6, "1d00fffz"), "invalid nbits hex: "},
      {NotifyWith(1, std::string(64, 'g')), "invalid prevHash hex: "},
      {NotifyWith(2, "0100000"), "invalid coinbase1 hex: "},
      {NotifyWith(3, "xyz0"), "invalid coinbase2 hex: "},
      {NotifyWith(2, 5), "failed to parse coinbase1: "},
      {NotifyWith(5, nullptr), "failed to parse version: "},
      {NotifyWith(4, "aa"), "invalid merkle branches: "},
      {NotifyWith(4, JSON::array({"aa"})), "invalid merkle branch length 2 (expected 64): "},
      {NotifyWith(4, JSON::array({1})), "invalid merkle branch: "},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseJobNotify(c.params);
    ASSERT_FALSE(parsed) << c.params.dump();
    EXPECT_TRUE(parsed.error().Message().starts_with(c.error))
        << c.params.dump() << " -> " << parsed.error().Message();
  }
}

// The result is [subscriptions, extranonce1, size]. extranonce1 must be even-length hex, and the
// size must be an integer from 1 to 16. The strings "8" and 8.5 fail to parse, while 0, 17 and -1
// fail the range check.
TEST(ParseSubscribeResult, NeedsHexExtranonce1AndASizeFromOneToSixteen) {
  const auto good = ParseSubscribeResult(JSON::array({JSON::array(), "0a0b0c0d", 8}));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->extranonce1, "0a0b0c0d");
  EXPECT_EQ(good->extranonce2_size, 8);

  const struct {
    JSON result;
    std::string error;
  } bad[] = {
      {JSON::object(), "parse subscribe result: "},
      {nullptr, "parse subscribe result: "},
      {JSON::array({JSON::array(), "0a0b"}), "subscribe result too short: 2 elements"},
      {JSON::array({JSON::array(), nullptr, 8}), "parse extranonce1: "},
      {JSON::array({JSON::array(), "0a0", 8}), "parse extranonce1: "},
      {JSON::array({JSON::array(), "zz", 8}), "parse extranonce1: "},
      {JSON::array({JSON::array(), "0a0b", "8"}), "parse extranonce2_size: "},
      {JSON::array({JSON::array(), "0a0b", 8.5}), "parse extranonce2_size: "},
      {JSON::array({JSON::array(), "0a0b", 0}), "parse extranonce2_size: 0 out of range 1..16"},
      {JSON::array({JSON::array(), "0a0b", 17}), "parse extranonce2_size: 17 out of range 1..16"},
      {JSON::array({JSON::array(), "0a0b", -1}), "parse extranonce2_size: -1 out of range 1..16"},
  };
  for (const auto& c : bad) {
    const auto parsed = ParseSubscribeResult(c.result);
    ASSERT_FALSE(parsed) << c.result.dump();
    EXPECT_TRUE(parsed.error().Message().starts_with(c.error))
        << c.result.dump() << " -> " << parsed.error().Message();
  }
}

// A difficulty must be a JSON number above zero. 0, -1 and -0.0 are refused, and so are the text
// "512", a missing value and null.
TEST(ParseSetDifficulty, AcceptsOnlyFiniteNumbersAboveZero) {
  EXPECT_EQ(*ParseSetDifficulty(JSON::array({512})), 512);
  EXPECT_EQ(*ParseSetDifficulty(JSON::array({0.001})), 0.001);
  const JSON bad[] = {JSON::array({0}), JSON::array({-1}),      JSON::array({"512"}), JSON::array(),
                      JSON::object(),   JSON::array({nullptr}), JSON::array({-0.0})};
  for (const JSON& params : bad) EXPECT_FALSE(ParseSetDifficulty(params)) << params.dump();
}

// A method makes the line a notification and drops any id, even 5. A response needs an integer id,
// so "abc", 1.5 and a missing id are rejected, as are a non-string method, non-objects and
// truncated JSON.
TEST(ParsePoolMessage, MethodMakesANotificationAndResponsesNeedIntegerIds) {
  const auto both = ParsePoolMessage(R"({"id":5,"method":"mining.set_difficulty","params":[2]})");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->method, "mining.set_difficulty");
  EXPECT_FALSE(both->id);

  const auto response = ParsePoolMessage(R"({"id":7,"result":true,"error":null})");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->id, 7);
  EXPECT_EQ(response->result, true);

  const char* bad[] = {"garbage",
                       "[1,2]",
                       R"({"id":"abc","result":true})",
                       R"({"id":1.5,"result":true})",
                       R"({"result":true})",
                       R"({"id":1,"method":5})",
                       "{\"id\":1"};
  for (const char* line : bad) EXPECT_FALSE(ParsePoolMessage(line)) << line;
}

// All three params are optional, and missing ones default to port 0 and no wait. A port given as
// text "3334" is accepted. A non-string host, a port above 65535, a negative wait and params that
// are not an array are rejected.
TEST(ParseReconnectRequest, ReadsOptionalHostPortAndWait) {
  const auto full = ParseReconnectRequest(JSON::array({"other.example", 3334, 5}));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->host, "other.example");
  EXPECT_EQ(full->port, 3334);
  EXPECT_EQ(full->wait, 5s);
  const auto none = ParseReconnectRequest(JSON::array());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->port, 0);
  EXPECT_EQ(none->wait, 0s);
  EXPECT_TRUE(ParseReconnectRequest(JSON::array({"", "3334", 0})));
  EXPECT_FALSE(ParseReconnectRequest(JSON::array({5})));
  EXPECT_FALSE(ParseReconnectRequest(JSON::array({"", 70000})));
  EXPECT_FALSE(ParseReconnectRequest(JSON::array({"", 0, -1})));
  EXPECT_FALSE(ParseReconnectRequest("x"));
}

// Version rolling is granted only on the boolean true; the text "true" parses but is not a grant.
// A mask that is not a string is read as empty, and a result that is not an object is an error.
TEST(ParseConfigureResult, GrantsOnlyOnBooleanTrue) {
  const auto granted =
      ParseConfigureResult(JSON{{"version-rolling", true}, {"version-rolling.mask", "1fffe000"}});
  ASSERT_TRUE(granted);
  EXPECT_TRUE(granted->granted);
  EXPECT_EQ(granted->mask, "1fffe000");
  EXPECT_FALSE(ParseConfigureResult(JSON{{"version-rolling", "true"}})->granted);
  EXPECT_EQ(
      ParseConfigureResult(JSON{{"version-rolling", true}, {"version-rolling.mask", 5}})->mask, "");
  EXPECT_FALSE(ParseConfigureResult(JSON::array()));
}

}  // namespace
}  // namespace orefold::upstream
