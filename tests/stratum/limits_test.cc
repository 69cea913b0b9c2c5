// Connection limits, bans, the line-size and message-rate limits, and the
// time-outs of silent miners.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

using LimitsTest = ServerTest;

// A valid request of exactly `total` bytes, line feed included.
std::string RequestOfLength(std::size_t total) {
  // total must be at least the head and tail together. The pad value fills the rest with 'x', so
  // the line stays a valid request and is exactly total bytes long, newline included.
  const std::string head = R"({"id":1,"method":"mining.extranonce.subscribe","params":[],"pad":")";
  const std::string tail = "\"}\n";
  return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

// Answers the miner gets before the connection closes.
int AnswersBeforeClose(MinerClient& miner) {
  // The count also ends if the server stops answering without closing, since each ReadLine gives
  // up after kWait.
  int answers = 0;
  while (miner.ReadLine()) ++answers;
  return answers;
}

TEST_F(LimitsTest, LineOfTheLimitIsServedAndOneByteMoreBans) {
  StartServer();
  auto fits = Connect();
  // 8192 bytes, newline included, is the longest line still served.
  ASSERT_TRUE(fits->SendRaw(RequestOfLength(8192)));
  EXPECT_EQ(fits->ReadLine(), R"({"id":1,"result":true,"error":null})");

  auto oversized = Connect();
  // One byte more ends the connection and bans the IP for 10 minutes.
  oversized->SendRaw(RequestOfLength(8193));
  EXPECT_TRUE(oversized->WaitClosed());
  EXPECT_TRUE(WaitForLog(" line too large (8193 bytes, max 8 KB) — banning 127.0.0.1"));
  EXPECT_TRUE(WaitForLog("banned 127.0.0.1 for 10m0s: oversized stratum message"));

  // A new connection from the banned IP is refused at once, while the session opened before the
  // ban keeps working.
  auto refused = Connect();
  EXPECT_TRUE(refused->WaitClosed());
  EXPECT_TRUE(WaitForLog("rejected banned IP 127.0.0.1 (ban expires "));
  // The ban is per IP: the miner already connected keeps working.
  ExpectTrue(fits->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(LimitsTest, ExpiredBanLetsTheNextConnectionIn) {
  StartServer();
  // A ban set directly lasts 10 minutes.
  server_->BanIP("127.0.0.1", "test");
  EXPECT_TRUE(Connect()->WaitClosed());
  // Moving the fake clock one second past the ban's end lets the next connection subscribe.
  clock_.Advance(std::chrono::minutes(10) + std::chrono::seconds(1));
  auto miner = Connect();
  EXPECT_TRUE(Succeeded(miner->Subscribe()));
}

TEST_F(LimitsTest, BansAreOffWhenTheDurationIsZero) {
  Configure([](config::Settings& s) { s.Stratum.BanDurationMinutes = 0; });
  StartServer();
  auto oversized = Connect();
  // With a zero ban duration an oversized line still ends its connection, but neither the line nor
  // BanIP records a ban.
  oversized->SendRaw(RequestOfLength(9000));
  EXPECT_TRUE(oversized->WaitClosed());
  server_->BanIP("127.0.0.1", "test");
  auto miner = Connect();
  EXPECT_TRUE(Succeeded(miner->Subscribe()));
  EXPECT_FALSE(HasLog("banned 127.0.0.1"));
}

TEST_F(LimitsTest, BurstOfTheCapacityPassesAndTheNextMessageBans) {
  Configure([](config::Settings& s) {
    s.Stratum.MaxMsgPerSec = 50;
    s.Stratum.MaxMsgBurst = 150;
  });
  StartServer();
  auto miner = Connect();
  std::string burst;
  // At 50 messages per second with a burst of 150, the 151 requests sent in one write arrive
  // faster than any refill. Exactly 150 are answered and the 151st triggers the ban.
  for (int i = 1; i <= 151; ++i) {
    burst += R"({"id":)" + std::to_string(i) +
             R"(,"method":"mining.extranonce.subscribe","params":[]})" + "\n";
  }
  ASSERT_TRUE(miner->SendRaw(burst));
  EXPECT_EQ(AnswersBeforeClose(*miner), 150);
  EXPECT_TRUE(WaitForLog(" message rate exceeded — banning 127.0.0.1"));
  EXPECT_TRUE(WaitForLog("banned 127.0.0.1 for 10m0s: message rate limit exceeded"));
}

TEST_F(LimitsTest, ConnectionLimitCountsUnauthorisedSessions) {
  Configure([](config::Settings& s) { s.Stratum.MaxConn = 2; });
  StartServer();
  // MaxConn counts every session, authorised or not. One authorised and one idle session fill the
  // limit of 2, so a third connection from another IP is refused.
  auto authorised = ConnectAuthorized();
  auto idle = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 2; }));
  // Waiting for SessionCount first means the server has accepted both sessions before the third
  // connection tries.
  EXPECT_TRUE(Connect("127.0.0.2")->WaitClosed());
  EXPECT_TRUE(WaitForLog("max connections (2) reached, rejecting 127.0.0.2"));
}

TEST_F(LimitsTest, PerIPLimitFreesItsSlotWhenAConnectionCloses) {
  Configure([](config::Settings& s) { s.Stratum.MaxConnPerIP = 1; });
  StartServer();
  auto first = Connect();
  first->Subscribe();
  EXPECT_TRUE(Connect()->WaitClosed());
  EXPECT_TRUE(WaitForLog("per-IP limit (1) reached for 127.0.0.1, rejecting"));
  auto other_ip = Connect("127.0.0.2");
  EXPECT_TRUE(Succeeded(other_ip->Subscribe()));

  first->Close();
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 1; }));
  auto again = Connect();
  EXPECT_TRUE(Succeeded(again->Subscribe()));
}

TEST_F(LimitsTest, SilentMinerIsDroppedAfterTheAuthorisationDeadline) {
  Configure([](config::Settings& s) {
    s.Stratum.AuthTimeoutSec = 30;
    s.Vardiff.RetargetTimeSec = 1;  // read time-outs every second
  });
  StartServer();
  auto silent = Connect();
  auto authorised = ConnectAuthorized();
  // The real 1.5 s sleep lets at least one of the once-a-second time-out checks run while the fake
  // clock stands still, so the silent session must survive that check.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(silent->WaitClosed(kQuiet));
  // 31 fake seconds passes the 30-second authorisation deadline. Only the unauthorised session is
  // dropped; the authorised one stays.
  clock_.Advance(std::chrono::seconds(31));
  EXPECT_TRUE(silent->WaitClosed());
  EXPECT_TRUE(WaitForLog("auth timeout for 127.0.0.1:"));
  ExpectTrue(authorised->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(LimitsTest, AuthorisedMinerSilentFor1800SecondsIsDisconnected) {
  Configure([](config::Settings& s) { s.Vardiff.RetargetTimeSec = 1; });
  StartServer();
  auto miner = ConnectAuthorized();
  // 1801 seconds is one second past the 1800-second silence limit.
  clock_.Advance(std::chrono::seconds(1801));
  EXPECT_TRUE(miner->WaitClosed());
  ASSERT_TRUE(events_.WaitFor([&] { return events_.disconnected.size() == 1; }));
  // The close comes with a disconnect event and is not logged as an auth time-out.
  EXPECT_FALSE(HasLog("auth timeout"));
}

TEST_F(LimitsTest, IdleMinerDifficultyIsHalvedAtTheRetargetInterval) {
  Configure([](config::Settings& s) { s.Vardiff.RetargetTimeSec = 1; });
  StartServer();
  auto miner = ConnectAuthorized();
  // Two fake seconds cover the 1 s retarget interval with no shares, so the difficulty is halved
  // to 5e-9.
  clock_.Advance(std::chrono::seconds(2));
  EXPECT_EQ(miner->NextDifficulty(), 5e-9);
  // The log prints that difficulty with six decimals, hence 0.000000.
  EXPECT_TRUE(WaitForLog("idle vardiff: rig1 difficulty -> 0.000000"));
  ASSERT_TRUE(events_.WaitFor([&] { return !events_.diff_changes.empty(); }));
  std::lock_guard lock(events_.mu);
  EXPECT_EQ(events_.diff_changes[0], std::make_pair(std::string("rig1"), 5e-9));
}

}  // namespace
}  // namespace orefold::stratum::testing
