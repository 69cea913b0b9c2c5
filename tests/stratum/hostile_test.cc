// Hostile and broken clients: endless lines, silence, slow readers, connection
// churn, garbage floods, vanishing mid-line and faults in hooks. After each the
// server must keep serving everyone else; the sanitizer build checks that
// nothing leaks.
#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

using HostileTest = ServerTest;

TEST_F(HostileTest, EndlessLineIsCutOffAtTheLimit) {
  StartServer();
  auto honest = ConnectAuthorized();
  // The flooder uses its own loopback address, the one the ban message must name.
  auto flooder = Connect("127.0.0.5");
  // 4 MB without a line feed: the server stops reading after the limit.
  flooder->SendRaw(std::string(4 << 20, 'x'));
  EXPECT_TRUE(flooder->WaitClosed());
  // The cut comes one byte past 8192, at 8193, and the client's address is banned.
  EXPECT_TRUE(WaitForLog("line too large (8193 bytes, max 8 KB) — banning 127.0.0.5"));
  // The authorized miner on another address is still answered.
  ExpectTrue(honest->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(HostileTest, SilentAndHalfLineClientsHoldUpNobody) {
  Configure([](config::Settings& s) { s.Vardiff.RetargetTimeSec = 1; });
  StartServer();
  std::vector<std::unique_ptr<MinerClient>> silent;
  // Forty connections that never subscribe; the first also leaves half a request unfinished.
  for (int i = 0; i < 40; ++i) silent.push_back(Connect("127.0.0.6"));
  silent[0]->SendRaw(R"({"id":1,"method":"mining.subsc)");
  auto honest = ConnectAuthorized();
  FeedTemplate();
  EXPECT_FALSE(honest->NextNotification("mining.notify").is_null());
  ExpectTrue(honest->Call("mining.extranonce.subscribe", wire::JSON::array()));
  // Past the authorisation deadline only the authorised miner is left.
  clock_.Advance(std::chrono::seconds(31));
  // After the simulated 31 seconds, every unauthorized connection has been dropped.
  EXPECT_TRUE(WaitUntil([&] { return server_->SessionCount() == 1; }));
  ExpectTrue(honest->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(HostileTest, SlowReaderIsCutOffWithoutDelayingOthers) {
  // The server's write deadline is set to two seconds.
  write_deadline_ = std::chrono::milliseconds(2000);
  StartServer();
  // The slow client never reads, so the server's writes to it back up.
  auto slow = std::make_unique<MinerClient>(Port(), "127.0.0.7", 4096);
  slow->Subscribe();
  slow->Authorize("slow");
  auto fast = ConnectAuthorized("fast");
  ASSERT_TRUE(WaitUntil([&] { return server_->GetSessions().size() == 2; }));

  auto big = std::make_shared<Job>();
  big->id = "b1";
  big->prev_hash = std::string(64, '0');
  big->coinbase1 = big->coinbase2 = "00";
  big->merkle_branches.assign(200, std::string(64, 'a'));  // about 13 KB per notify
  big->version = "20000000";
  big->nbits = kMainnetBits;
  big->ntime = "65000000";
  constexpr int kJobs = 600;  // about 8 MB: more than the socket buffers hold

  int received = 0;
  // Reading on its own thread while jobs are broadcast keeps the fast miner's socket drained, so
  // only the slow one falls behind.
  std::thread reader([&] {
    while (received < kJobs) {
      const auto line = fast->ReadLine();
      // If the connection closes early the loop ends, and the count check below fails instead of
      // hanging.
      if (!line) break;
      if (line->find("\"mining.notify\"") != std::string::npos) ++received;
    }
  });
  // Six hundred notifies of about 13 KB each are broadcast.
  for (int i = 0; i < kJobs; ++i) server_->BroadcastJob(big, false);
  reader.join();
  EXPECT_EQ(received, kJobs);
  // The slow reader's writes passed their deadline: it was disconnected.
  EXPECT_TRUE(WaitUntil([&] { return server_->SessionCount() == 1; }));
  ExpectTrue(fast->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(HostileTest, ConnectionChurnLeavesNothingBehind) {
  Configure([](config::Settings& s) {
    s.Stratum.MaxConn = 0;
    s.Stratum.MaxConnPerIP = 0;
  });
  StartServer();
  // 2000 connections: every third sends a subscribe, even ones are aborted and odd ones closed
  // normally, covering each mix of request and ending.
  for (int i = 0; i < 2000; ++i) {
    MinerClient client(Port());
    if (i % 3 == 0) client.SendLine(R"({"id":1,"method":"mining.subscribe","params":[]})");
    if (i % 2 == 0) {
      client.Abort();
    } else {
      client.Close();
    }
  }
  // The wait for every session to be gone allows up to 20 seconds.
  EXPECT_TRUE(WaitUntil([&] { return server_->SessionCount() == 0; }, 20s));
  auto miner = ConnectAuthorized();
  ExpectTrue(miner->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(HostileTest, GarbageFloodWithoutRateLimitIsIgnored) {
  Configure([](config::Settings& s) { s.Stratum.MaxMsgPerSec = 0; });
  StartServer();
  auto flooder = Connect();
  std::string garbage;
  // Two lines in three are binary junk, and every third is valid JSON with no method.
  for (int i = 0; i < 5000; ++i) garbage += i % 3 ? "\x01\xff{{{\n" : "{\"id\":1,\"params\":{}}\n";
  ASSERT_TRUE(flooder->SendRaw(garbage));
  // The same connection is still answered afterwards, so the garbage did not end it.
  ExpectTrue(flooder->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(HostileTest, LineSplitAcrossAReadTimeoutIsKept) {
  Configure([](config::Settings& s) { s.Vardiff.RetargetTimeSec = 1; });
  StartServer();
  auto miner = Connect();
  miner->SendRaw(R"({"id":9,"method":"mining.extra)");
  // The pause between the two halves lasts 1.5 seconds.
  std::this_thread::sleep_for(1500ms);
  miner->SendRaw("nonce.subscribe\",\"params\":[]}\n");
  // The reply to id 9 shows the first half was kept and joined with the second.
  EXPECT_EQ(miner->ReadLine(), R"({"id":9,"result":true,"error":null})");
}

TEST_F(HostileTest, ClientVanishingMidLineEndsOnlyItsSession) {
  StartServer();
  auto honest = ConnectAuthorized();
  for (int i = 0; i < 20; ++i) {
    auto vanishing = Connect();
    vanishing->SendRaw(R"({"id":1,"method":"mining.subscribe","par)");
    // Odd clients are aborted. Even ones are released when the pointer goes out of scope at the
    // end of the iteration.
    if (i % 2) vanishing->Abort();
  }
  EXPECT_TRUE(WaitUntil([&] { return server_->SessionCount() == 1; }));
  ExpectTrue(honest->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

TEST_F(HostileTest, FaultInAHookEndsOnlyThatSession) {
  StartServer([](ServerHooks& hooks) {
    hooks.OnMinerConnected = [](const MinerInfo& info) {
      // The hook throws only for the worker "bad".
      if (info.worker_name == "bad") throw std::runtime_error("boom");
    };
  });
  auto good = ConnectAuthorized("good");
  auto bad = Connect();
  bad->Subscribe();
  bad->Call("mining.authorize", wire::JSON::array({"bad"}));
  EXPECT_TRUE(bad->WaitClosed());
  // The log names the ended session and the exception's message.
  EXPECT_TRUE(WaitForLog("session " + bad->SessionID() + " panic: boom"));
  // Exactly one disconnect is reported: the bad session's.
  ASSERT_TRUE(events_.WaitFor([&] { return events_.disconnected.size() == 1; }));
  // The other miner is still answered.
  ExpectTrue(good->Call("mining.extranonce.subscribe", wire::JSON::array()));
}

}  // namespace
}  // namespace orefold::stratum::testing
