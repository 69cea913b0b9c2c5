// The server as a whole: listening, stopping, the session table, jobs and
// broadcasts.
#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

using ServerLifecycleTest = ServerTest;

// A second Server built from the fixture's config on the port the first server already holds must
// fail in Start, return the bind error text with host and port, and stay not running.
TEST_F(ServerLifecycleTest, PortInUseFailsToStart) {
  StartServer();
  // Configure edits the fixture settings in config_, so FromConfig below picks up the port that is
  // already in use.
  Configure([&](config::Settings& s) { s.Stratum.Port = Port(); });
  ServerOptions options;
  options.settings = ServerSettings::FromConfig(config_);
  options.listen_host = "127.0.0.1";
  Server second(std::move(options));
  const Status started = second.Start();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Message(),
            "listen on 127.0.0.1:" + std::to_string(Port()) + ": bind: Address already in use");
  EXPECT_FALSE(second.IsRunning());
}

TEST_F(ServerLifecycleTest, StopAsksAuthorisedMinersToReconnectAndClosesAll) {
  StartServer();
  EXPECT_TRUE(server_->IsRunning());
  auto authorised = ConnectAuthorized();
  auto subscribed = Connect();
  subscribed->Subscribe();
  // Both sessions are counted once they are open; only the one from ConnectAuthorized has a worker
  // name.
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 2; }));

  server_->Stop();
  // Only the authorised session gets client.reconnect, with exactly the params array shown, before
  // the server closes it.
  EXPECT_EQ(authorised->NextNotification("client.reconnect"), wire::JSON::parse(R"(["",0,3])"));
  EXPECT_TRUE(authorised->WaitClosed());
  EXPECT_TRUE(subscribed->WaitClosed());
  // The session that only subscribed gets no reconnect notice, and the short kQuiet wait ends with
  // a null result.
  EXPECT_TRUE(subscribed->NextNotification("client.reconnect", kQuiet).is_null());
  EXPECT_FALSE(server_->IsRunning());
  EXPECT_EQ(server_->UptimeSeconds(), 0);
  EXPECT_EQ(server_->SessionCount(), 0u);
  EXPECT_TRUE(HasLog("server stopped"));
  {
    std::lock_guard lock(events_.mu);
    // The disconnect hook fires only for the authorised session, and the difficulty-change hook
    // reports rig1 once at 1e-8, the fixture start difficulty.
    EXPECT_EQ(events_.disconnected, std::vector<std::string>{authorised->SessionID()});
    ASSERT_EQ(events_.diff_changes.size(), 1u);
    EXPECT_EQ(events_.diff_changes[0], std::make_pair(std::string("rig1"), 1e-8));
  }
  server_->Stop();  // a second stop does nothing
  // After Stop nothing listens on the port, so a fresh client cannot connect.
  EXPECT_FALSE(MinerClient(Port()).Connected());
}

// GetSessions lists only authorised sessions, while SessionCount counts every open connection.
TEST_F(ServerLifecycleTest, SessionsListsOnlyAuthorisedMinersAndCountsAll) {
  StartServer();
  auto authorised = ConnectAuthorized("rig9");
  auto idle = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 2; }));
  const std::vector<MinerInfo> sessions = server_->GetSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, authorised->SessionID());
  EXPECT_EQ(sessions[0].worker_name, "rig9");
  EXPECT_EQ(sessions[0].hashrate, 0);
  // A miner that has submitted nothing reports hashrate 0 and util::kZeroTime as its last share
  // time.
  EXPECT_EQ(sessions[0].last_share_time, util::kZeroTime);
  // Uptime is read from the fixture clock, so advancing it by 42 s gives exactly 42.
  clock_.Advance(std::chrono::seconds(42));
  EXPECT_EQ(server_->UptimeSeconds(), 42);

  authorised->Close();
  // Closing the authorised miner drops it from both the count and the list, and the disconnect log
  // names its worker.
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 1; }));
  EXPECT_TRUE(server_->GetSessions().empty());
  EXPECT_TRUE(WaitForLog("session " + authorised->SessionID() + " disconnected (rig9)"));
}

TEST_F(ServerLifecycleTest, JobsReachAuthorisedMinersOnly) {
  StartServer();
  auto first = ConnectAuthorized("a");
  auto second = ConnectAuthorized("b");
  auto idle = Connect();
  idle->Subscribe();
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 3; }));

  // FeedTemplate makes job 1 with clean=true; refreshing the same template then makes job 2 with
  // clean=false.
  FeedTemplate();
  server_->RefreshBlockTemplate(Template());
  for (auto* miner : {first.get(), second.get()}) {
    const wire::JSON fresh = miner->NextNotification("mining.notify");
    const wire::JSON refresh = miner->NextNotification("mining.notify");
    // Field 0 of mining.notify is the job id and field 8 is the clean-jobs flag.
    EXPECT_EQ(fresh[0], "1");
    EXPECT_EQ(fresh[8], true);
    EXPECT_EQ(refresh[0], "2");
    EXPECT_EQ(refresh[8], false);
  }
  EXPECT_TRUE(idle->NextNotification("mining.notify", kQuiet).is_null());
  // The broadcast log counts all 3 sessions, although the session that only subscribed receives no
  // notify.
  EXPECT_TRUE(HasLog("broadcast job 1 to 3 miners (clean=true)"));
  EXPECT_TRUE(HasLog("broadcast job 2 to 3 miners (clean=false)"));
  EXPECT_EQ(server_->CurrentJob()->id, "2");
  // Job 1 can still be looked up after job 2 becomes current.
  EXPECT_TRUE(server_->GetJob("1"));
}

// Broadcasts come from another thread while the session answers requests:
// every line must still arrive whole.
TEST_F(ServerLifecycleTest, BroadcastsAndAnswersNeverShareALine) {
  StartServer();
  FeedTemplate();
  auto miner = ConnectAuthorized();
  std::string burst;
  // 140 requests, each with its own id, are sent as one pipelined write while 300 broadcasts run
  // on the other thread.
  for (int i = 1; i <= 140; ++i) {
    burst += R"({"id":)" + std::to_string(i) +
             R"(,"method":"mining.extranonce.subscribe","params":[]})" + "\n";
  }
  std::thread broadcaster([&] {
    for (int i = 0; i < 300; ++i) server_->BroadcastJob(server_->CurrentJob(), false);
  });
  ASSERT_TRUE(miner->SendRaw(burst));
  int answers = 0;
  int jobs = 0;
  while (answers < 140 || jobs < 300) {
    const auto line = miner->ReadLine();
    // A closed stream ends the loop early, and the counts below then fail.
    if (!line) break;
    // With exceptions off, parse returns a discarded value for a malformed line, which means two
    // writes were interleaved.
    const wire::JSON message = wire::JSON::parse(*line, nullptr, false);
    if (message.is_discarded()) {
      ADD_FAILURE() << "torn line: " << *line;
      break;
    }
    // Notifications carry a "method" key and answers do not, so this line picks which counter
    // grows.
    ++(message.contains("method") ? jobs : answers);
  }
  broadcaster.join();
  EXPECT_EQ(answers, 140);
  EXPECT_EQ(jobs, 300);
}

// With an empty payout address, both job creation and refresh fail and leave no current job.
TEST_F(ServerLifecycleTest, JobFailureKeepsTheOldJobUntilThePayoutIsFixed) {
  payout_address_ = "";
  StartServer();
  FeedTemplate();
  server_->RefreshBlockTemplate(Template());
  EXPECT_TRUE(HasLog("create job failed: payout address not configured"));
  EXPECT_TRUE(HasLog("refresh job failed: payout address not configured"));
  EXPECT_FALSE(server_->CurrentJob());

  // Once a payout address is set, the next template yields a job, and a newly authorised miner is
  // sent that job.
  server_->UpdatePayoutAddress("1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa");
  FeedTemplate();
  ASSERT_TRUE(server_->CurrentJob());
  auto miner = ConnectAuthorized();
  EXPECT_TRUE(WaitForLog("sent job " + server_->CurrentJob()->id + " to miner rig1"));
}

}  // namespace
}  // namespace orefold::stratum::testing
