// The statistics loop and the database maintenance through the App, with
// every period sped up (OREFOLD_STATS_TIME_SCALE); the byte formatting and the
// timers it runs on.
#include <chrono>
#include <thread>

#include "appcore/app_fixture.h"
#include "appcore/format_bytes.h"
#include "appcore/periodic_timers.h"
#include "database/db.h"

namespace orefold::appcore {
namespace {

using JSON = nlohmann::ordered_json;

using namespace std::chrono_literals;

// Below 1024 the count stays in whole bytes; from 1024 up it is divided by powers of 1024, so 1536
// = 1.5 × 1024 gives "1.5 KB", and INT64_MAX, just under 2^63 = 8 × 1024^6, rounds to "8.0 EB".
TEST(FormatBytesTest, PowersOf1024WithOneDecimal) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},          {1023, "1023 B"},        {1024, "1.0 KB"},
               {1536, "1.5 KB"},    {1048576, "1.0 MB"},     {1073741824, "1.0 GB"},
               {INT64_MAX, "8.0 EB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(PeriodicTimersTest, EachTimerKeepsItsOwnPeriodAndStopEndsTheRun) {
  PeriodicTimers timers;
  std::atomic<int> fast{0};
  std::atomic<int> slow{0};
  // The periods differ by far more than the test's run: five fast ticks take about 25 ms, so the
  // hourly timer is expected never to fire, not even once at the start.
  timers.Add(5ms, [&] { ++fast; });
  timers.Add(1h, [&] { ++slow; });
  std::stop_source stop;
  // The run is stopped through a separate stop_source, and the thread is joined before slow is
  // read, so no callback can still be running during the check.
  std::jthread run([&] { timers.Run(stop.get_token()); });
  ASSERT_TRUE(Eventually([&] { return fast >= 5; }));
  stop.request_stop();
  run.join();
  EXPECT_EQ(slow, 0);
}

class StatsLoopTest : public AppLifecycleTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, and the time scale is set before any test body calls
    // OnStartup.
    AppLifecycleTest::SetUp();
    ::setenv("OREFOLD_STATS_TIME_SCALE", "3600", 1);  // the hourly prune each second
  }
  void TearDown() override {
    // The App is shut down while the scale variable is still set, before the base fixture tears
    // down the directory the App writes into.
    app_.OnShutdown();
    ::unsetenv("OREFOLD_STATS_TIME_SCALE");
    AppLifecycleTest::TearDown();
  }
  fs::path DBFile() const { return dir_ / "data" / "orefold.db"; }
  bool LogHas(const std::string& text) const {
    return LoggedMessage(app_, text);
  }
  // Share rows an hour old, written before the App opens the file.
  void WriteShares(int count) {
    // The test opens the database file itself, before OnStartup, so the App finds these rows
    // already there when it starts.
    auto db = database::DB::Open(DBFile().string());
    ASSERT_TRUE(db) << db.error().Message();
    std::vector<database::ShareEntry> shares(static_cast<std::size_t>(count));
    // With i / 100 in the timestamp, 100 rows share each second, so 30000 rows cover 300 seconds
    // starting an hour ago, and i % 8 spreads them over eight miner ids; the long, unique worker
    // names make each row bulky.
    const std::int64_t hour_ago = util::UnixSeconds(util::RealClock().WallNow()) - 3600;
    for (int i = 0; i < count; ++i) {
      shares[i] = {.timestamp = hour_ago + i / 100, .miner_id = "s_0000000" + std::to_string(i % 8),
                   .worker = "bc1q-worker-with-a-longish-name." + std::to_string(i),
                   .difficulty = 1024.5 + i, .session_diff = 1024, .accepted = true};
    }
    ASSERT_TRUE((*db)->InsertShares(shares));
    // Close must succeed so the rows are on disk before the file's size is measured.
    ASSERT_TRUE((*db)->Close());
  }
};

TEST_F(StatsLoopTest, PushesTheDashboardAndSamplesTheHashrate) {
  WriteConfig(R"({"miningMode":"proxy","mining":{"coin":"btc"}})");
  app_.OnStartup();
  ASSERT_TRUE(Eventually([&] { return !host_->EventsNamed("stats:updated").empty(); }));
  const auto pushed = *host_->EventsNamed("stats:updated").front().payload;
  EXPECT_EQ(pushed["miningMode"], "proxy");
  EXPECT_EQ(pushed["coinSymbol"], "BTC");
  EXPECT_EQ(pushed["activeMiners"], 0);
  EXPECT_EQ(pushed["stratumRunning"], false);
  // In proxy mode the pushed dashboard is expected to carry no "split" key at all.
  EXPECT_FALSE(pushed.contains("split"));
  ASSERT_TRUE(Eventually([&] { return !app_.GetHashrateHistory("1h").empty(); }));
}

TEST_F(StatsLoopTest, TheSizeCapTrimsTheOldestSharesUntilTheFileFits) {
  WriteShares(30000);
  const std::int64_t before = static_cast<std::int64_t>(fs::file_size(DBFile()));
  // The file must be more than twice the 1 MB cap, 2 × 1048576 bytes, so the size cap has real
  // trimming to do.
  ASSERT_GT(before, 2 * 1048576) << "the fixture must exceed the cap";
  WriteConfig(R"({"app":{"dbMaxSizeMB":1}})");
  app_.OnStartup();
  ASSERT_TRUE(Eventually([&] { return LogHas("size cap (1 MB): trimmed "); }));
  // Six rounds a run; the next hourly run goes on where this one stopped.
  ASSERT_TRUE(Eventually([&] { return JSON(app_.GetDatabaseInfo())["size"] <= 1048576; }))
      << JSON(app_.GetDatabaseInfo()).dump();
  const auto info = JSON(app_.GetDatabaseInfo());
  // Trimming must stop once the file fits: some rows remain, but fewer than the 30000 written.
  EXPECT_GT(info["shareRows"].get<std::int64_t>(), 0) << "only the oldest go";
  EXPECT_LT(info["shareRows"].get<std::int64_t>(), 30000);
  EXPECT_EQ(info["maxSizeMB"], 1);
}

TEST_F(StatsLoopTest, NoCapMeansNoTrimming) {
  WriteShares(30000);
  WriteConfig(R"({"app":{"dbMaxSizeMB":0}})");
  app_.OnStartup();
  ASSERT_TRUE(Eventually([&] { return !app_.GetHashrateHistory("1h").empty(); }));
  // With a time scale of 3600, an hourly prune runs about once a second, so 1.5 s covers at least
  // one round; with a cap of 0 every row must remain.
  std::this_thread::sleep_for(1500ms);  // a prune round has run
  EXPECT_EQ(JSON(app_.GetDatabaseInfo())["shareRows"], 30000);
  EXPECT_FALSE(LogHas("size cap"));
}

TEST_F(StatsLoopTest, CompactAndClearTheStatistics) {
  WriteShares(5000);
  app_.OnStartup();
  const auto compacted = app_.CompactDatabase();
  ASSERT_TRUE(compacted) << compacted.error().Message();
  // The reclaimed figure is the size before compaction minus the size after.
  EXPECT_EQ(compacted->reclaimed, compacted->before - compacted->after);
  const auto [removed, status] = app_.ClearStatistics();
  EXPECT_TRUE(status);
  EXPECT_EQ(removed, 5000);
  EXPECT_EQ(JSON(app_.GetDatabaseInfo())["shareRows"], 0);
  EXPECT_TRUE(LogHas("cleared statistics: 5000 shares removed, db now "));
}

TEST(StatsWithoutDatabaseTest, MaintenanceSaysSo) {
  // An App that is never started has no database open, so its info holds an empty path and size 0,
  // and both maintenance calls refuse.
  App app{std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>()};
  EXPECT_EQ(JSON(app.GetDatabaseInfo()).dump(), R"({"path":"","size":0})");
  EXPECT_EQ(app.CompactDatabase().error().Message(), "database not available");
  EXPECT_EQ(app.ClearStatistics().second.error().Message(), "database not available");
}

}  // namespace
}  // namespace orefold::appcore
