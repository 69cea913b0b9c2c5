// The DB's queries on a real WAL database file.
#include <chrono>
#include <thread>

#include "database/db_fixture.h"

namespace orefold::database {
namespace {

using namespace std::chrono_literals;

// Multiplier in MinerHashrateHistory: a bucket's hashrate is its summed session difficulty × 2^32
// / bucket width.
constexpr double kTwo32 = 4294967296.0;

// The fixture's trigger aborts on the miner "bad" at the third row. The batch is all or nothing,
// so the first two rows are gone too. An empty batch then succeeds and writes nothing.
TEST_F(DbTest, InsertSharesStoresAllOrNothing) {
  const std::vector<ShareEntry> batch = {AcceptedShare(1, "m1"), AcceptedShare(2, "m2"),
                                         AcceptedShare(3, "bad"), AcceptedShare(4, "m3")};
  const Status failed = db_->InsertShares(batch);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "exec: store failed");
  EXPECT_EQ(Rows(), 0);

  ASSERT_TRUE(db_->InsertShares(std::span(batch).first(2)));
  ASSERT_TRUE(db_->InsertShares({}));
  EXPECT_EQ(Rows(), 2);
}

// Quotes, a SQL fragment, a newline and a "?1" placeholder must round-trip unchanged, which holds
// only if they are bound as values and not spliced into the SQL text.
TEST_F(DbTest, TextIsStoredVerbatim) {
  ShareEntry share = RejectedShare(7, "m1'; DROP TABLE shares; --");
  share.worker = "rig\"1\n?";
  share.reject_reason = "job not found (?1)";
  ASSERT_TRUE(db_->InsertShare(share));
  auto recent = db_->RecentShares(10);
  ASSERT_TRUE(recent.has_value()) << recent.error().Message();
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ(recent->front().miner_id, share.miner_id);
  EXPECT_EQ(recent->front().worker, share.worker);
  EXPECT_EQ(recent->front().reject_reason, share.reject_reason);
  EXPECT_FALSE(recent->front().accepted);
}

// Three accepted and one rejected row. The best difficulty, 12, comes from the share with session
// 4. RecentAcceptedShares(2) picks the two newest accepted rows, 12 and 13, and skips the rejected
// row 11.
TEST_F(DbTest, ShareCountsAndOrders) {
  ASSERT_TRUE(
      db_->InsertShares(std::vector{AcceptedShare(10, "m1", 4), RejectedShare(11, "m1"),
                                    AcceptedShare(12, "m2", 2), AcceptedShare(13, "m1", 1)}));
  const auto counts = db_->ShareCount();
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->accepted, 3u);
  EXPECT_EQ(counts->rejected, 1u);

  const auto by_miner = db_->ShareCountByMiner();
  ASSERT_TRUE(by_miner.has_value());
  EXPECT_EQ(by_miner->at("m1").accepted, 2u);
  EXPECT_EQ(by_miner->at("m1").rejected, 1u);
  EXPECT_EQ(by_miner->at("m2").accepted, 1u);

  EXPECT_EQ(db_->BestShareDifficulty().value_or(-1), 12);  // actual difficulty = 3 x session

  const auto recent = db_->RecentShares(3);
  ASSERT_TRUE(recent.has_value());
  ASSERT_EQ(recent->size(), 3u);
  EXPECT_EQ(recent->front().timestamp, 13) << "newest first";
  EXPECT_EQ(recent->front().session_diff, 0) << "not read";

  const auto accepted = db_->RecentAcceptedShares(2);
  ASSERT_TRUE(accepted.has_value());
  ASSERT_EQ(accepted->size(), 2u);
  EXPECT_EQ(accepted->at(0).timestamp, 12) << "oldest first";
  EXPECT_EQ(accepted->at(1).timestamp, 13);
  EXPECT_EQ(accepted->at(1).difficulty, 3);
  EXPECT_TRUE(accepted->at(1).accepted);
}

// Each case clears the table and inserts 10 rows with timestamps 0–9. The oldest surviving
// timestamp therefore equals the number deleted. Zero and negative fractions delete nothing.
TEST_F(DbTest, TrimOldestShares) {
  const struct {
    double fraction;
    std::int64_t want_deleted;
  } cases[] = {{0.2, 3}, {0, 0}, {-1, 0}, {0.5, 6}, {0.05, 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(db_->ClearStats().status);
    std::vector<ShareEntry> shares;
    for (int i = 0; i < 10; ++i) shares.push_back(AcceptedShare(i, "m1"));
    ASSERT_TRUE(db_->InsertShares(shares));
    const auto deleted = db_->TrimOldestShares(c.fraction);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().Message();
    EXPECT_EQ(*deleted, c.want_deleted) << c.fraction;
    const auto oldest = db_->RecentAcceptedShares(10);
    ASSERT_TRUE(oldest.has_value());
    EXPECT_EQ(oldest->front().timestamp, c.want_deleted) << c.fraction;
  }
  // Once the database is closed, any query would return an error, and value_or would then yield
  // -1.
  ASSERT_TRUE(db_->Close());
  EXPECT_EQ(db_->TrimOldestShares(0).value_or(-1), 0) << "no statement for fraction 0";
}

// With start 1000 and 120-second buckets, 1000 and 1070 fall in bucket 960 (sessions 1 + 2 = 3)
// and 1300 falls in 1200 (session 4). The zero-session share adds nothing. The rejected share,
// miner m2 and the share at 900 are left out.
TEST_F(DbTest, MinerHashrateHistoryBuckets) {
  ASSERT_TRUE(db_->InsertShares(std::vector{
      AcceptedShare(1000, "m1", 1), AcceptedShare(1070, "m1", 2), AcceptedShare(1300, "m1", 4),
      AcceptedShare(1310, "m1", 0), RejectedShare(1320, "m1"), AcceptedShare(1100, "m2", 64),
      AcceptedShare(900, "m1", 32)}));
  const auto entries = db_->MinerHashrateHistory("m1", 1000, 120);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at(0).timestamp, 960);
  EXPECT_DOUBLE_EQ(entries->at(0).hashrate, 3 * kTwo32 / 120);
  EXPECT_EQ(entries->at(1).timestamp, 1200);
  EXPECT_DOUBLE_EQ(entries->at(1).hashrate, 4 * kTwo32 / 120);
  EXPECT_EQ(entries->at(1).shares_per_second, 0);

  // An unknown miner gives an empty list, not an error, while a zero bucket width gives an error.
  EXPECT_TRUE(db_->MinerHashrateHistory("nobody", 0, 120).value().empty());
  EXPECT_FALSE(db_->MinerHashrateHistory("m1", 0, 0).has_value()) << "zero width";
}

// Shares, hashrate rows and blocks at 31 and 29 days old: a 30-day prune removes only the older
// one of each. Age is measured against the fixture's ManualClock.
TEST_F(DbTest, PruneDeletesRowsOlderThanTheAge) {
  const std::int64_t now = Now();
  const std::int64_t old = now - 31 * 86400, recent = now - 29 * 86400;
  ASSERT_TRUE(
      db_->InsertShares(std::vector{AcceptedShare(old, "m1"), AcceptedShare(recent, "m1")}));
  ASSERT_TRUE(db_->InsertHashrate(old, 1, 0));
  ASSERT_TRUE(db_->InsertHashrate(recent, 2, 0));
  ASSERT_TRUE(db_->InsertBlock({.timestamp = old, .height = 1, .hash = "00ab"}));
  ASSERT_TRUE(db_->InsertBlock({.timestamp = recent, .height = 2, .hash = "00cd"}));

  constexpr auto kThirtyDays = std::chrono::seconds(30 * 86400);
  EXPECT_EQ(db_->PruneShares(kThirtyDays).value_or(-1), 1);
  EXPECT_EQ(db_->PruneHashrate(kThirtyDays).value_or(-1), 1);
  EXPECT_EQ(db_->PruneBlocks(kThirtyDays).value_or(-1), 1);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(db_->LoadHashrateHistory(0).value().front().hashrate, 2);
  EXPECT_EQ(db_->RecentBlocks(5).value().front().height, 2);

  // Two days later the remaining share is 31 days old and is pruned as well.
  clock_.Advance(std::chrono::hours(24 * 2));  // the clock decides what "old" is
  EXPECT_EQ(db_->PruneShares(kThirtyDays).value_or(-1), 1);
}

// ClearStats empties shares, hashrate history and sessions, and reports the 2 share rows in rows.
// Blocks, the totals row and worker difficulties stay.
TEST_F(DbTest, ClearStatsKeepsBlocksTotalsAndWorkerDiffs) {
  ASSERT_TRUE(db_->InsertShares(std::vector{AcceptedShare(1, "m1"), RejectedShare(2, "m1")}));
  ASSERT_TRUE(db_->InsertHashrate(1, 1, 0));
  ASSERT_TRUE(db_->UpsertMinerSession({.session_id = "s1", .connected_at = 1}));
  ASSERT_TRUE(db_->InsertBlock({.timestamp = 1, .height = 1, .hash = "00"}));
  ASSERT_TRUE(db_->SaveCumulativeStats({5, 1, 9, 1}));
  ASSERT_TRUE(db_->SaveWorkerDiff("rig1", 2048));

  const Removed cleared = db_->ClearStats();
  ASSERT_TRUE(cleared.status) << cleared.status.error().Message();
  EXPECT_EQ(cleared.rows, 2);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(db_->LoadHashrateHistory(0).value().empty());
  EXPECT_TRUE(db_->RecentSessions(5).value().empty());
  EXPECT_EQ(db_->BlockCount().value_or(0), 1u);
  EXPECT_EQ(db_->LoadCumulativeStats().value().total_accepted, 5u);
  EXPECT_EQ(db_->GetWorkerDiff("rig1").value_or(0), 2048);
}

// Deleting the 2 rejected rows also sets the saved rejected total to 0, while the accepted total
// of 10 is unchanged.
TEST_F(DbTest, ClearRejectedSharesZeroesSavedRejectedTotal) {
  ASSERT_TRUE(db_->InsertShares(
      std::vector{AcceptedShare(1, "m1"), RejectedShare(2, "m1"), RejectedShare(3, "m2")}));
  ASSERT_TRUE(db_->SaveCumulativeStats({10, 4, 1, 0}));
  const Removed removed = db_->ClearRejectedShares();
  ASSERT_TRUE(removed.status);
  EXPECT_EQ(removed.rows, 2);
  EXPECT_EQ(Rows(), 1);
  const auto totals = db_->LoadCumulativeStats();
  ASSERT_TRUE(totals.has_value());
  EXPECT_EQ(totals->total_rejected, 0u);
  EXPECT_EQ(totals->total_accepted, 10u);
}

TEST_F(DbTest, SessionUpsertKeepsIdentityAndUpdatesCounters) {
  const std::int64_t now = Now();
  ASSERT_TRUE(db_->UpsertMinerSession({"s1", "rig1", "127.0.0.2", now - 100, 0, 1, 0, 8}));
  ASSERT_TRUE(db_->UpsertMinerSession({"s1", "renamed", "127.0.0.9", now, 0, 50, 2, 640}));
  ASSERT_TRUE(db_->UpsertMinerSession({"s2", "rig2", "127.0.0.3", now - 90000, 0, 0, 0, 0}));
  ASSERT_TRUE(db_->UpsertMinerSession({"s3", "rig1b", "127.0.0.2", now - 50, 0, 0, 0, 0}));
  ASSERT_TRUE(db_->DisconnectMiner("s1", now + 5));

  const auto sessions = db_->RecentSessions(10);
  ASSERT_TRUE(sessions.has_value());
  ASSERT_EQ(sessions->size(), 3u);
  const MinerSessionEntry& s1 = sessions->at(1);  // newest connection first: s3, s1, s2
  EXPECT_EQ(s1.session_id, "s1");
  EXPECT_EQ(s1.worker, "rig1");
  EXPECT_EQ(s1.ip_address, "127.0.0.2");
  EXPECT_EQ(s1.connected_at, now - 100);
  EXPECT_EQ(s1.disconnected_at, now + 5);
  EXPECT_EQ(s1.shares_accepted, 50);
  EXPECT_EQ(s1.shares_rejected, 2);
  EXPECT_EQ(s1.best_difficulty, 640);

  EXPECT_EQ(db_->RecentMinerIPs().value(), std::vector<std::string>{"127.0.0.2"})
      << "distinct, last 24 hours only";
}

// The cutoff now-1000 leaves out s4. The unnamed s3 gets its own entry, and for rig1 the later
// session s2 is chosen over s1.
TEST_F(DbTest, LastSessionPerWorkerAndForget) {
  const std::int64_t now = Now();
  // rig1 twice (the later one still connected), an unnamed miner, one gone too long.
  ASSERT_TRUE(db_->UpsertMinerSession({"s1", "rig1", "127.0.0.2", now - 500, now - 400, 0, 0, 0}));
  ASSERT_TRUE(db_->UpsertMinerSession({"s2", "rig1", "127.0.0.3", now - 300, 0, 0, 0, 0}));
  ASSERT_TRUE(db_->UpsertMinerSession({"s3", "", "127.0.0.4", now - 600, now - 200, 0, 0, 0}));
  ASSERT_TRUE(db_->UpsertMinerSession({"s4", "old", "127.0.0.5", now - 9000, now - 8000, 0, 0, 0}));

  auto last = db_->LastSessionPerWorker(now - 1000);
  ASSERT_TRUE(last.has_value()) << last.error().Message();
  ASSERT_EQ(last->size(), 2u);
  EXPECT_EQ((*last)[0].session_id, "s3");
  EXPECT_EQ((*last)[1].session_id, "s2") << "the newest session of rig1";
  EXPECT_EQ((*last)[1].ip_address, "127.0.0.3");

  // The counts show matching by name, which removes both rig1 sessions, or by the address of an
  // unnamed session. s4's address matches nothing.
  EXPECT_EQ(db_->ForgetWorker("rig1").value_or(-1), 2);
  EXPECT_EQ(db_->ForgetWorker("127.0.0.4").value_or(-1), 1);
  EXPECT_EQ(db_->ForgetWorker("127.0.0.5").value_or(-1), 0) << "a named miner is forgotten by name";
  EXPECT_EQ(db_->LastSessionPerWorker(now - 1000).value().size(), 0u);
}

TEST_F(DbTest, DeviceHistoryByDeviceSinceAndPruned) {
  const std::int64_t now = Now();
  // Fields are positional: timestamp, device address, temperature, power, hashrate. DeviceHistory
  // filters by device and start time and returns the oldest first.
  const std::vector<DeviceSample> samples = {
      {now - 8 * 86400, "127.0.0.2", 50, 12, 5e11},
      {now - 60, "127.0.0.2", 61.5, 14.2, 1.1e12},
      {now - 30, "127.0.0.3", 70, 20, 2e12},
      {now, "127.0.0.2", 62, 14.5, 1.2e12},
  };
  ASSERT_TRUE(db_->InsertDeviceSamples(samples));

  auto history = db_->DeviceHistory("127.0.0.2", now - 3600);
  ASSERT_TRUE(history.has_value()) << history.error().Message();
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].timestamp, now - 60);
  EXPECT_EQ((*history)[0].temp, 61.5);
  EXPECT_EQ((*history)[0].power, 14.2);
  EXPECT_EQ((*history)[1].hashrate, 1.2e12);

  // A 7-day prune removes only the 8-day-old sample, and ClearStats below also empties device
  // history.
  EXPECT_EQ(db_->PruneDeviceHistory(std::chrono::hours(24 * 7)).value_or(-1), 1);
  EXPECT_EQ(db_->DeviceHistory("127.0.0.2", 0).value().size(), 2u);
  db_->ClearStats();
  EXPECT_TRUE(db_->DeviceHistory("127.0.0.3", 0).value().empty());
}

TEST_F(DbTest, WorkerDiffAndTotals) {
  // An unknown worker reads as 0, and a second save replaces the first value.
  EXPECT_EQ(db_->GetWorkerDiff("unknown").value_or(-1), 0);
  ASSERT_TRUE(db_->SaveWorkerDiff("rig1", 512));
  ASSERT_TRUE(db_->SaveWorkerDiff("rig1", 4096));
  EXPECT_EQ(db_->GetWorkerDiff("rig1").value_or(-1), 4096);

  // 2^40 accepted shares checks that the total survives values beyond 32 bits.
  const CumulativeStats saved{.total_accepted = 1ull << 40,
                              .total_rejected = 3,
                              .best_difficulty = 1.25e13,
                              .blocks_found = 2};
  ASSERT_TRUE(db_->SaveCumulativeStats(saved));
  const auto loaded = db_->LoadCumulativeStats();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->total_accepted, saved.total_accepted);
  EXPECT_EQ(loaded->total_rejected, 3u);
  EXPECT_EQ(loaded->best_difficulty, 1.25e13);
  EXPECT_EQ(loaded->blocks_found, 2u);
}

TEST_F(DbTest, SizeCountsCompanionFiles) {
  ASSERT_TRUE(db_->InsertShare(AcceptedShare(1, "m1")));
  // A missing file counts as 0 bytes, because the companions are gone after Close.
  const auto file = [&](const char* suffix) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_ + suffix, ec);
    return ec ? std::int64_t{0} : static_cast<std::int64_t>(size);
  };
  EXPECT_GT(file("-wal"), 0);
  // Size is the main file plus its -wal and -shm companions.
  EXPECT_EQ(db_->Size(), file("") + file("-wal") + file("-shm"));
  ASSERT_TRUE(db_->Close());  // the last connection checkpoints and removes -wal and -shm
  EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_EQ(db_->Size(), file(""));
}

// After Close, reads and writes return errors, and ClearStats puts the failed step in front of the
// message.
TEST_F(DbTest, ClosedDatabaseReportsErrors) {
  ASSERT_TRUE(db_->Close());
  const auto rows = db_->ShareRowCount();
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().Message(), "database is closed");
  EXPECT_FALSE(db_->InsertShare(AcceptedShare(1, "m1")).has_value());
  EXPECT_EQ(db_->ClearStats().status.error().Message(), "clear shares: database is closed");
}

}  // namespace
}  // namespace orefold::database
