/*
 * Drives App's event handlers (accepted and rejected shares, found blocks, difficulty changes,
 * miner connects and disconnects) against a real Registry, StatsAggregator and RecordingHost. Each
 * test then checks three things: which host events reach the page, what the in-memory share and
 * block lists hold, and what comes back from the database after a restart. The fixture points the
 * configuration file and data folder at a fresh TempDir through the environment, so every test
 * starts with an empty database. A last test starts with a database that cannot open and checks
 * that events still reach the registry, stats and host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "appcore/app.h"
#include "appcore/recording_host.h"
#include "database/db.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "stratum/miner_info.h"
#include "stratum/server.h"
#include "support/temp_dir.h"

namespace orefold::appcore {
namespace {

namespace fs = std::filesystem;

class AppEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(config::kConfigFileEnv, (dir_ / "config.json").c_str(), 1);
    ::setenv(config::kDataDirEnv, (dir_ / "data").c_str(), 1);
    // The two variables are set before StartApp so that OnStartup puts its configuration file and
    // data folder inside this test's temporary directory.
    StartApp();
  }
  void TearDown() override {
    // The guard is there for tests that shut down and reset app_ themselves, as the session-row
    // test does.
    if (app_) app_->OnShutdown();
    ::unsetenv(config::kConfigFileEnv);
    ::unsetenv(config::kDataDirEnv);
  }

  void StartApp() {
    registry_ = std::make_shared<miner::Registry>();
    stats_ = std::make_shared<miner::StatsAggregator>();
    host_ = std::make_shared<testing::RecordingHost>();
    app_ = std::make_unique<App>(registry_, stats_);
    app_->SetHost(host_);
    app_->OnStartup();
  }
  // Registry, stats and host are rebuilt along with the App, so anything the restarted App shows
  // must have come back from the database rather than from objects the old App filled.
  void RestartApp() {
    app_->OnShutdown();
    StartApp();
  }
  void RegisterMiner(const std::string& id, const std::string& worker) {
    miner::MinerInfo info;
    info.id = id;
    info.worker_name = worker;
    registry_->Register(info);
  }
  // Credited and share difficulty get the same value, and the header and hash are fixed-length hex
  // filler of 160 and 64 characters, so only the session id and difficulty vary between calls.
  void AcceptShare(const std::string& id, double difficulty) {
    app_->OnShareAccepted({.session_id = id,
                           .credited_difficulty = difficulty,
                           .share_difficulty = difficulty,
                           .nonce = "0000abcd",
                           .header_hex = std::string(160, 'a'),
                           .hash_hex = std::string(64, 'b')});
  }

  testing::TempDir dir_;
  std::shared_ptr<miner::Registry> registry_;
  std::shared_ptr<miner::StatsAggregator> stats_;
  std::shared_ptr<testing::RecordingHost> host_;
  std::unique_ptr<App> app_;
};

// Fifty shares of difficulty 1 to 50 go in, and only the newest 48 are kept, oldest first. Shares
// 1 and 2 drop out, so the front bar is 3 and the back bar is 50.
TEST_F(AppEventsTest, ShareBarsKeepNewestFortyEightInOrder) {
  for (int i = 1; i <= 50; ++i) AcceptShare("s_00000001", i);
  const auto bars = app_->Shares().GetShareBars();
  ASSERT_EQ(bars.size(), 48u);
  EXPECT_EQ(bars.front().Difficulty, 3);
  EXPECT_EQ(bars.back().Difficulty, 50);
}

// The session id matches no registered miner, yet the share is still recorded and announced with
// an empty worker name. The event's time is the same value as the last share's time.
TEST_F(AppEventsTest, AcceptedShareFromUnknownSessionStillCounts) {
  EXPECT_FALSE(app_->Shares().GetLastShare().has_value());
  EXPECT_EQ(nlohmann::json(app_->Shares().GetShareBars()), nlohmann::json::array());
  AcceptShare("s_gone", 12.5);
  ASSERT_TRUE(app_->Shares().GetLastShare().has_value());
  EXPECT_EQ(app_->Shares().GetLastShare()->Worker, "");
  const auto events = host_->EventsNamed("stratum:share-accepted");
  ASSERT_EQ(events.size(), 1u);
  const auto& payload = *events[0].payload;
  EXPECT_EQ(payload["minerId"], "s_gone");
  EXPECT_EQ(payload["difficulty"], 12.5);
  EXPECT_EQ(payload["worker"], "");
  EXPECT_EQ(payload["time"], app_->Shares().GetLastShare()->Time);
}

// A registered session lends its worker name, and the share is counted both on that miner's
// registry entry and in the cumulative totals.
TEST_F(AppEventsTest, AcceptedShareUsesRegisteredWorkerName) {
  RegisterMiner("s_1", "bc1qrig.rig1");
  AcceptShare("s_1", 4);
  EXPECT_EQ(app_->Shares().GetLastShare()->Worker, "bc1qrig.rig1");
  EXPECT_EQ(registry_->Get("s_1")->shares_accepted, 1u);
  EXPECT_EQ(stats_->GetCumulativeStats().total_accepted, 1u);
}

// A rejected candidate sends no block-found event and leaves blocks_found at 0. It is still logged
// and listed in GetFoundBlocks with its worker, reward and reject reason.
TEST_F(AppEventsTest, RejectedBlockIsListedButNotCounted) {
  app_->OnBlockFound({.hash = std::string(64, 'c'),
                      .height = 101,
                      .accepted = false,
                      .reject_reason = "block rejected: high-hash",
                      .reward = 312500000,
                      .session_id = "s_1",
                      .worker = "rig1"});
  EXPECT_TRUE(host_->EventsNamed("stratum:block-found").empty());
  EXPECT_EQ(stats_->GetCumulativeStats().blocks_found, 0u);
  // The notifier logs the same event from its own thread, so the order of the two lines varies.
  const std::string rejected =
      "Block candidate rejected. Hash: " + std::string(64, 'c') + " Height: 101";
  const auto recent = app_->GetLogger()->GetEntries(10);
  EXPECT_TRUE(std::ranges::any_of(recent, [&](const auto& e) { return e.Message == rejected; }));

  // An accepted block is counted and announced with a payload of hash and height only, in that
  // order.
  app_->OnBlockFound({.hash = std::string(64, 'd'), .height = 102, .accepted = true});
  EXPECT_EQ(stats_->GetCumulativeStats().blocks_found, 1u);
  const auto events = host_->EventsNamed("stratum:block-found");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(*events[0].payload,
            (nlohmann::ordered_json{{"hash", std::string(64, 'd')}, {"height", 102}}));

  // The list is newest first: the accepted block 102 is at index 0 and the rejected block 101 is
  // after it.
  const auto blocks = app_->GetFoundBlocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Height, 102);
  EXPECT_TRUE(blocks[0].Accepted);
  EXPECT_EQ(std::tie(blocks[1].Height, blocks[1].Worker, blocks[1].Reward, blocks[1].Accepted,
                     blocks[1].RejectReason),
            std::make_tuple(std::int64_t{101}, std::string("rig1"), std::int64_t{312500000}, false,
                            std::string("block rejected: high-hash")));
  EXPECT_EQ(blocks[1].ExplorerURL, "") << "no explorer set by default";
}

// An empty worker name is not stored, so its lookup gives 0, the same as for a worker never seen.
TEST_F(AppEventsTest, WorkerDifficultyIsStoredOnlyForNamedWorkers) {
  app_->OnDiffChanged("", 512);
  app_->OnDiffChanged("rig1", 2048);
  RestartApp();  // written in the background; shutdown writes what is queued
  EXPECT_EQ(app_->LookupWorkerDiff("rig1"), 2048);
  EXPECT_EQ(app_->LookupWorkerDiff(""), 0);
  EXPECT_EQ(app_->LookupWorkerDiff("unknown"), 0);
}

// Three shares, one rejection and one block go in before the restart. Afterwards the bars (with
// difficulty 3 last) and all three totals come back from the database, but the last-share slot
// starts empty.
TEST_F(AppEventsTest, SharesReachDatabaseAndBarsComeBackAfterRestart) {
  for (int i = 1; i <= 3; ++i) AcceptShare("s_1", i);
  app_->OnShareRejected("s_1", "low difficulty share");
  app_->OnBlockFound({.hash = std::string(64, 'e'), .height = 7, .accepted = true});
  RestartApp();

  const auto bars = app_->Shares().GetShareBars();
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[2].Difficulty, 3);
  EXPECT_FALSE(app_->Shares().GetLastShare().has_value()) << "the last share is not restored";
  const auto totals = stats_->GetCumulativeStats();
  EXPECT_EQ(totals.total_accepted, 3u);
  EXPECT_EQ(totals.total_rejected, 1u);
  EXPECT_EQ(totals.blocks_found, 1u);
}

// The App is shut down and destroyed before the test opens the same database file itself. A
// nonzero disconnected_at shows that the disconnect reached the row as well as the connect.
TEST_F(AppEventsTest, SessionRowsAreWrittenOffTheNetworkThread) {
  stratum::MinerInfo miner;
  miner.id = "s_9";
  miner.worker_name = "rig9";
  miner.ip_address = "127.0.0.9";
  app_->OnMinerConnected(miner);
  app_->OnMinerDisconnected("s_9");
  app_->OnShutdown();
  app_.reset();

  auto db = database::DB::Open((dir_ / "data" / "orefold.db").string());
  ASSERT_TRUE(db.has_value());
  const auto sessions = (*db)->RecentSessions(10);
  ASSERT_TRUE(sessions.has_value());
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ(sessions->front().worker, "rig9");
  EXPECT_GT(sessions->front().disconnected_at, 0);
}

// A disconnect removes the miner from the registry and sends an event whose payload holds only its
// id.
TEST_F(AppEventsTest, DisconnectEvictsAndAnnounces) {
  RegisterMiner("s_2", "rig2");
  app_->OnMinerDisconnected("s_2");
  EXPECT_FALSE(registry_->Get("s_2").has_value());
  const auto events = host_->EventsNamed("stratum:miner-disconnected");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(*events[0].payload, (nlohmann::ordered_json{{"id", "s_2"}}));
}

// Offline entries are keyed "offline:" plus the worker name, and a worker with any live session is
// not offline. ForgetMiner returns true once and false for an id already forgotten, and the
// forgetting lasts across a restart.
TEST_F(AppEventsTest, GoneMinersStayListedAsOfflineUntilBackOrForgotten) {
  // rig2 twice: one of its sessions going leaves it online.
  using Session = std::pair<std::string, std::string>;
  for (const auto& [id, worker] :
       {Session{"s_1", "rig1"}, Session{"s_2", "rig2"}, Session{"s_3", "rig2"}}) {
    app_->OnMinerConnected({.id = id, .worker_name = worker, .user_agent = {}, .ip_address = {}});
  }
  app_->OnMinerDisconnected("s_1");
  app_->OnMinerDisconnected("s_2");
  auto offline = app_->GetOfflineMiners();
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].id, "offline:rig1");
  EXPECT_TRUE(offline[0].offline);

  app_->OnMinerConnected({.id = "s_4", .worker_name = "rig1", .user_agent = {}, .ip_address = {}});
  EXPECT_TRUE(app_->GetOfflineMiners().empty()) << "back online as the same miner";

  app_->OnMinerDisconnected("s_4");
  app_->OnMinerDisconnected("s_3");
  EXPECT_EQ(app_->GetOfflineMiners().size(), 2u);
  EXPECT_TRUE(app_->ForgetMiner("offline:rig2"));
  EXPECT_FALSE(app_->ForgetMiner("offline:rig2"));
  RestartApp();  // the sessions were stored; the forgotten one is gone from them too
  offline = app_->GetOfflineMiners();
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].id, "offline:rig1");
}

// Without a database, every handler still updates the stats and the host, and worker-difficulty
// lookups give 0. Shutdown still writes the configuration file.
TEST(AppWithoutDatabaseTest, EventsStillReachRegistryStatsAndPage) {
  testing::TempDir dir;
  ::setenv(config::kConfigFileEnv, (dir / "config.json").c_str(), 1);
  fs::create_directories(dir / "data" / "orefold.db");  // a directory: the database cannot open
  ::setenv(config::kDataDirEnv, (dir / "data").c_str(), 1);
  auto registry = std::make_shared<miner::Registry>();
  auto stats = std::make_shared<miner::StatsAggregator>();
  auto host = std::make_shared<testing::RecordingHost>();
  App app(registry, stats);
  app.SetHost(host);
  app.OnStartup();
  EXPECT_FALSE(app.HasDatabase());
  app.OnShareAccepted({.session_id = "s_1",
                       .credited_difficulty = 1,
                       .share_difficulty = 1,
                       .nonce = "n",
                       .header_hex = "h",
                       .hash_hex = "x"});
  app.OnShareRejected("s_1", "bad");
  app.OnBlockFound({.hash = "hash", .height = 5, .accepted = true});
  EXPECT_EQ(stats->GetCumulativeStats().total_accepted, 1u);
  EXPECT_EQ(host->EventsNamed("stratum:share-rejected").size(), 1u);
  EXPECT_EQ(host->EventsNamed("stratum:block-found").size(), 1u);
  EXPECT_EQ(app.LookupWorkerDiff("rig"), 0);
  app.OnShutdown();
  EXPECT_TRUE(fs::exists(dir / "config.json"));
  ::unsetenv(config::kConfigFileEnv);
  ::unsetenv(config::kDataDirEnv);
}

}  // namespace
}  // namespace orefold::appcore
