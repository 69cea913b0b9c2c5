// Miner sessions over real loopback connections: request order, subscribe,
// authorize, configure, suggest_difficulty and the answers to odd requests.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

using SessionTest = ServerTest;

// Before subscribe, authorize is refused with code 25 and submit with code 24.
TEST_F(SessionTest, RequestsOutOfOrderAndUnknownAreAnswered) {
  StartServer();
  auto miner = Connect();
  ExpectError(miner->Call("mining.authorize", wire::JSON::array({"rig1", "x"})), 25,
              "not subscribed");
  ExpectError(miner->Call("mining.submit",
                          wire::JSON::array({"rig1", "1", "00000000", "00000000", "00000000"})),
              24, "not authorized");
  const wire::JSON unknown = miner->Call("mining.bogus", wire::JSON::array());
  // An unknown method is answered with a null result and error code 20, and its name is logged.
  EXPECT_TRUE(unknown.at("result").is_null());
  EXPECT_EQ(unknown.at("error").at("code"), 20);
  EXPECT_EQ(unknown.at("error").at("message"), "unknown method");
  EXPECT_TRUE(WaitForLog("unknown method: mining.bogus"));
  // extranonce.subscribe is answered true even before subscribe.
  ExpectTrue(miner->Call("mining.extranonce.subscribe", wire::JSON::array()));

  miner->Subscribe();
  // After subscribe, an empty worker name is refused with code 24.
  ExpectError(miner->Call("mining.authorize", wire::JSON::array({""})), 24, "empty worker name");
  // A number given as the worker name gets the same answer as an empty string.
  ExpectError(miner->Call("mining.authorize", wire::JSON::array({42})), 24, "empty worker name");
}

TEST_F(SessionTest, SubscribeAnswersIdsAndStartDifficulty) {
  StartServer();
  auto first = Connect();
  const wire::JSON reply = first->Subscribe("cgminer/4.12");
  const std::string id = first->SessionID();
  // The result holds two [method, session id] pairs, then extranonce1, then the extranonce2 size
  // of 4.
  EXPECT_EQ(reply.at("result"),
            wire::JSON::parse(R"([[["mining.set_difficulty",")" + id + R"("],["mining.notify",")" +
                              id + R"("]],")" + first->Extranonce1() + R"(",4])"));
  // The first set_difficulty carries the fixture start difficulty.
  EXPECT_EQ(first->NextDifficulty(), 1e-8);
  // The counters start with their low 16 bits clear and count up by one.
  EXPECT_TRUE(id.ends_with("0001")) << id;
  EXPECT_TRUE(first->Extranonce1().ends_with("0001")) << first->Extranonce1();
  // extranonce1 is four bytes written as 8 hex characters.
  EXPECT_EQ(first->Extranonce1().size(), 8u);

  auto second = Connect();
  second->Subscribe();
  // substr(2) drops the two-character prefix before the hex counter (the MinerInfo test uses
  // "s_00000001"), and each new session adds one to both counters.
  EXPECT_EQ(std::stoul(second->SessionID().substr(2), nullptr, 16),
            std::stoul(id.substr(2), nullptr, 16) + 1);
  EXPECT_EQ(std::stoul(second->Extranonce1(), nullptr, 16),
            std::stoul(first->Extranonce1(), nullptr, 16) + 1);
  // The log line records extranonce1, the extranonce2 size and the user agent that were given.
  EXPECT_TRUE(WaitForLog("subscribed (extranonce1=" + first->Extranonce1() +
                         " en2size=4 ua=cgminer/4.12)"));
}

// A miner authorised before any template gets a log line saying no job is available; the first
// FeedTemplate then pushes job 1 to it.
TEST_F(SessionTest, AuthorizeReportsTheMinerAndSendsTheCurrentJob) {
  StartServer();
  auto early = ConnectAuthorized("early");
  EXPECT_TRUE(WaitForLog("no current job available for miner early (waiting for block template)"));

  FeedTemplate();
  EXPECT_EQ(early->NextNotification("mining.notify")[0], "1");
  auto miner = Connect();
  miner->Subscribe("bitaxe/2.1");
  miner->Authorize("bc1qexample.rig7");
  // A miner authorised after a job exists receives the current job at once, with all 9 notify
  // fields and clean=true.
  const wire::JSON job = miner->NextNotification("mining.notify");
  ASSERT_EQ(job.size(), 9u);
  EXPECT_EQ(job[0], "1");
  EXPECT_EQ(job[8], true);
  EXPECT_TRUE(WaitForLog("sent job 1 to miner bc1qexample.rig7"));

  // connected[0] is the early miner, so index 1 is the second one.
  ASSERT_TRUE(events_.WaitFor([&] { return events_.connected.size() == 2; }));
  std::lock_guard lock(events_.mu);
  const MinerInfo& info = events_.connected[1];
  EXPECT_EQ(info.id, miner->SessionID());
  EXPECT_EQ(info.worker_name, "bc1qexample.rig7");
  EXPECT_EQ(info.user_agent, "bitaxe/2.1");
  // The address includes the client's port after the loopback host.
  EXPECT_TRUE(info.ip_address.starts_with("127.0.0.1:"));
  EXPECT_EQ(info.current_diff, 1e-8);
}

// The user agent "NERDMINER_v2" starts at 1e-10 instead of the configured 1e-8, and the
// six-decimal log prints it as 0.000000.
TEST_F(SessionTest, NerdMinerStartsAtMinimumUnlessItSuggestedAFloor) {
  StartServer();
  auto nerd = Connect();
  nerd->Subscribe("NERDMINER_v2");
  EXPECT_EQ(nerd->NextDifficulty(), 1e-10);
  EXPECT_TRUE(WaitForLog("UA auto-detect: NERDMINER_v2 start difficulty -> 0.000000"));

  // A suggestion of 1e-9 made before subscribe keeps the second session at the configured 1e-8,
  // even though its user agent is "NerdMiner".
  auto suggested = Connect();
  ExpectTrue(suggested->Call("mining.suggest_difficulty", wire::JSON::array({1e-9})));
  suggested->Subscribe("NerdMiner");
  EXPECT_EQ(suggested->NextDifficulty(), 1e-8);
}

TEST_F(SessionTest, SuggestDifficultyIsClampedAndKeptAsFloorOnly) {
  Configure([](config::Settings& s) {
    s.Vardiff.MinDiff = 0.001;
    s.Vardiff.StartDiff = 1000;
    s.Vardiff.MaxDiff = 5000;
  });
  StartServer();
  auto miner = ConnectAuthorized();
  ExpectTrue(miner->Call("mining.suggest_difficulty", wire::JSON::array({0.0001})));
  EXPECT_TRUE(
      WaitForLog("miner rig1 suggested difficulty: 0.001000 (stored as vardiff floor, "
                 "currentDiff unchanged at 1000.000000)"));
  ExpectTrue(miner->Call("mining.suggest_difficulty", wire::JSON::array({1e6})));
  EXPECT_TRUE(WaitForLog("suggested difficulty: 5000.000000"));
  // A string value is refused with code 20 "invalid difficulty".
  ExpectError(miner->Call("mining.suggest_difficulty", wire::JSON::array({"abc"})), 20,
              "invalid difficulty");
  // None of the suggestions sends set_difficulty, and current_diff stays at StartDiff 1000.
  EXPECT_TRUE(miner->NextNotification("mining.set_difficulty", kQuiet).is_null());
  ASSERT_EQ(server_->GetSessions().size(), 1u);
  EXPECT_EQ(server_->GetSessions()[0].current_diff, 1000);
}

// The granted mask is the requested mask ANDed with 1fffe000: ffffffff gives 1fffe000 and 00FFFF00
// gives 00ffe000, answered in lower case.
TEST_F(SessionTest, ConfigureGrantsVersionRollingMasks) {
  StartServer();
  const struct {
    wire::JSON params;
    const char* answer;
  } cases[] = {
      {wire::JSON::array({wire::JSON::array({"version-rolling"}),
                          wire::JSON::object({{"version-rolling.mask", "ffffffff"}})}),
       R"({"version-rolling":true,"version-rolling.mask":"1fffe000"})"},
      {wire::JSON::array({wire::JSON::array({"version-rolling"}),
                          wire::JSON::object({{"version-rolling.mask", "00FFFF00"}})}),
       R"({"version-rolling":true,"version-rolling.mask":"00ffe000"})"},
      {wire::JSON::array({wire::JSON::array({"version-rolling"}),
                          wire::JSON::object({{"version-rolling.mask", "fff"}})}),
       R"({"version-rolling":true,"version-rolling.mask":"1fffe000"})"},
      {wire::JSON::array({wire::JSON::array({"version-rolling", 7})}), R"({})"},
  };
  // A three-character mask gets the full 1fffe000, and a list holding the non-string 7 is answered
  // with an empty object.
  for (const auto& c : cases) {
    // Each case uses a fresh connection, so one grant cannot carry over to the next.
    auto miner = Connect();
    const wire::JSON reply = miner->Call("mining.configure", c.params);
    EXPECT_EQ(reply.at("result").dump(), c.answer) << c.params.dump();
  }
  // The log shows the mask each session was actually granted.
  EXPECT_TRUE(WaitForLog("version-rolling enabled (mask=00ffe000)"));
}

// minimum-difficulty with a numeric value replaces the current difficulty and sends
// set_difficulty, while the unknown extension "x-other" is answered false.
TEST_F(SessionTest, ConfigureMinimumDifficultyReplacesTheCurrentOne) {
  Configure([](config::Settings& s) {
    s.Vardiff.MinDiff = 0.001;
    s.Vardiff.StartDiff = 1000;
  });
  StartServer();
  auto miner = Connect();
  const wire::JSON reply =
      miner->Call("mining.configure",
                  wire::JSON::array({wire::JSON::array({"minimum-difficulty", "x-other"}),
                                     wire::JSON::object({{"minimum-difficulty.value", 500}})}));
  EXPECT_EQ(reply.at("result").dump(), R"({"minimum-difficulty":true,"x-other":false})");
  EXPECT_EQ(miner->NextDifficulty(), 500);

  auto unchanged = Connect();
  // The same value given as the string "500" is refused, and no set_difficulty follows.
  const wire::JSON refused = unchanged->Call(
      "mining.configure",
      wire::JSON::array({wire::JSON::array({"minimum-difficulty"}),
                         wire::JSON::object({{"minimum-difficulty.value", "500"}})}));
  EXPECT_EQ(refused["result"].dump(), R"({"minimum-difficulty":false})");
  EXPECT_TRUE(unchanged->NextNotification("mining.set_difficulty", kQuiet).is_null());
}

// LookupWorkerDiff returns a stored difficulty for a worker name, and 0 means none is stored.
TEST_F(SessionTest, StoredWorkerDifficultyIsRestoredWithinBounds) {
  Configure([](config::Settings& s) { s.Vardiff.MaxDiff = 2e-8; });
  StartServer([](ServerHooks& hooks) {
    hooks.LookupWorkerDiff = [](const std::string& worker) { return worker == "known" ? 1.0 : 0; };
  });
  auto known = Connect();
  known->Subscribe();
  EXPECT_EQ(known->NextDifficulty(), 1e-8);
  known->Authorize("known");
  // The stored 1.0 for "known" is clamped to MaxDiff 2e-8 and sent after authorize.
  EXPECT_EQ(known->NextDifficulty(), 2e-8);
  EXPECT_TRUE(WaitForLog("restored difficulty 0.000000 for known"));

  auto fresh = Connect();
  fresh->Subscribe();
  EXPECT_EQ(fresh->NextDifficulty(), 1e-8);
  fresh->Authorize("fresh");
  // "fresh" has no stored value, so authorize sends no set_difficulty.
  EXPECT_TRUE(fresh->NextNotification("mining.set_difficulty", kQuiet).is_null());
}

// Only the username whose part before the dot is a valid address other than the payout address is
// warned about; "rig2" has no address, and the third name uses the payout address itself.
TEST_F(SessionTest, PayoutAddressInTheUsernameIsWarnedAbout) {
  StartServer();
  const std::string other = "bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3";
  auto miner = ConnectAuthorized(other + ".rig1");
  ConnectAuthorized("rig2");
  ConnectAuthorized(payout_address_ + ".rig3");
  EXPECT_TRUE(WaitForLog(
      "authorized with username \"" + other +
      "\", a valid Bitcoin address that differs from the configured payout address \"" +
      payout_address_ + "\" — in SOLO mode the coinbase pays the CONFIGURED address, not the " +
      "username. If \"" + other + "\" should be paid, set it as Settings → Payout Address."));
  int warnings = 0;
  // The warning text is counted across all log entries to check it appears exactly once.
  for (const auto& entry : log_->GetEntries(0)) {
    if (entry.Message.find("differs from the configured payout address") != std::string::npos) {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1);
}

TEST_F(SessionTest, MalformedLinesAreIgnoredAndTheSessionGoesOn) {
  StartServer();
  auto miner = Connect();
  std::string junk;
  // Odd lines are broken JSON and even lines are a JSON array ending in CRLF; blank lines, an
  // object without a method and one with an empty method follow.
  for (int i = 0; i < 100; ++i) junk += i % 2 ? "{not json\n" : "[1,2,3]\r\n";
  junk += "\r\n\n{\"id\":5}\n{\"id\":6,\"method\":\"\"}\n";
  ASSERT_TRUE(miner->SendRaw(junk));
  miner->SendRaw("{\"id\":\"abc\",\"method\":\"mining.extranonce.subscribe\"}\r\n");
  // None of the junk gets an answer, so the first line read answers the string-id request and
  // echoes "abc" as its id.
  const auto line = miner->ReadLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"id":"abc","result":true,"error":null})");
  EXPECT_TRUE(WaitForLog("bad request: missing method"));
}

// ToJSON writes connectedAt and lastShareTime first, then the other fields in a fixed order.
TEST(MinerInfoJSON, TimesComeFirstAndTheZeroTimeIsFixed) {
  MinerInfo info;
  info.id = "s_00000001";
  info.worker_name = "rig1";
  info.ip_address = "10.0.0.2:4000";
  info.connected_at = util::kZeroTime + std::chrono::seconds(1700000000);
  info.current_diff = 512;
  info.shares_accepted = 3;
  const wire::JSON json = ToJSON(info);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"connectedAt", "lastShareTime", "id", "workerName",
                                            "userAgent", "ipAddress", "currentDiff", "hashrate",
                                            "sharesAccepted", "sharesRejected", "sharesStale",
                                            "bestDifficulty"}));
  // An unset last share time is written as the fixed zero timestamp, while other times use local
  // RFC 3339.
  EXPECT_EQ(json["lastShareTime"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(json["connectedAt"], FormatLocalRFC3339(info.connected_at));
  EXPECT_EQ(json["currentDiff"], 512);
}

}  // namespace
}  // namespace orefold::stratum::testing
