// The share write buffer against a real WAL database file.
#include "database/buffer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>

#include "database/db_fixture.h"

namespace orefold::database {
namespace {

using namespace std::chrono_literals;

// Adds polling and seeding helpers to DbTest; each test builds its own Buffer over the fixture's
// open database.
class BufferTest : public DbTest {
 protected:
  // Polls the row count; the flush thread writes on its own schedule.
  bool WaitForRows(std::int64_t want, std::chrono::milliseconds limit = 10s) {
    // The flush thread writes on its own schedule, so the wait is bounded by a deadline and
    // reports false instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Rows() != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  void Add(Buffer& buffer, int count, const std::string& miner = "m1", int first = 0) {
    for (int i = 0; i < count; ++i) buffer.AddShare(AcceptedShare(first + i, miner));
  }
  // RecentShares returns rows newest first, so walking it backwards gives insertion order, which
  // tests compare with 0..n-1.
  std::vector<std::int64_t> StoredTimestamps() {
    auto shares = db_->RecentShares(1000);
    EXPECT_TRUE(shares.has_value());
    std::vector<std::int64_t> out;
    for (auto it = shares->rbegin(); it != shares->rend(); ++it) out.push_back(it->timestamp);
    return out;
  }
};

// With the tick an hour away, only the row count can trigger a write: 99 adds leave the table
// empty after 100 ms, and the 100th add starts a flush.
TEST_F(BufferTest, HundredthShareWritesWithoutWaitingForTheTick) {
  Buffer buffer(*db_, {.flush_period = 1h});
  Add(buffer, 99);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Rows(), 0);
  Add(buffer, 1, "m1", 99);
  EXPECT_TRUE(WaitForRows(100));
}

TEST_F(BufferTest, TickWritesASmallBatch) {
  Buffer buffer(*db_, {.flush_period = 50ms});
  Add(buffer, 5);
  EXPECT_TRUE(WaitForRows(5));
}

// Closing the database first makes any issued statement fail, so a successful Flush proves that an
// empty buffer touches nothing.
TEST_F(BufferTest, FlushWithNothingPendingIssuesNoStatement) {
  Buffer buffer(*db_, {.flush_period = 1h});
  ASSERT_TRUE(db_->Close());
  EXPECT_TRUE(buffer.Flush()) << "a closed database would have failed any statement";
}

TEST_F(BufferTest, StopWritesWhatIsLeft) {
  Buffer buffer(*db_, {.flush_period = 1h});
  Add(buffer, 7);
  ASSERT_TRUE(buffer.Stop());
  EXPECT_EQ(Rows(), 7);
}

// The failed flush keeps all 10 rows. The next flush writes them before the 5 new ones, so
// timestamps come back as 0..14. A further flush adds nothing, so the retried rows were not kept
// twice.
TEST_F(BufferTest, FailedBatchIsRetriedAheadOfNewerRows) {
  Buffer buffer(*db_, {.flush_period = 1h});
  FailInserts(true);
  Add(buffer, 10);
  const Status failed = buffer.Flush();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "write 10 shares (10 kept for retry): exec: store failed");
  EXPECT_EQ(Rows(), 0);

  FailInserts(false);
  Add(buffer, 5, "m1", 10);
  ASSERT_TRUE(buffer.Flush());
  std::vector<std::int64_t> want(15);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(StoredTimestamps(), want);
  ASSERT_TRUE(buffer.Flush());
  EXPECT_EQ(Rows(), 15) << "written once";
}

// With max_retained 4 and 6 failed rows, the two oldest (timestamps 0 and 1) are dropped, and Stop
// then writes 2, 3, 4 and 5.
TEST_F(BufferTest, RetainedRowsAreCappedOldestDropped) {
  Buffer buffer(*db_, {.flush_period = 1h, .max_retained = 4});
  FailInserts(true);
  Add(buffer, 6);
  const Status failed = buffer.Flush();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(),
            "write 6 shares (4 kept for retry, 2 oldest dropped): exec: store failed");
  FailInserts(false);
  ASSERT_TRUE(buffer.Stop());
  EXPECT_EQ(StoredTimestamps(), (std::vector<std::int64_t>{2, 3, 4, 5}));
}

TEST_F(BufferTest, BackgroundFailureIsReportedAndRetriedOnTheTick) {
  std::mutex mu;
  std::vector<std::string> errors;
  Buffer buffer(*db_, {.flush_period = 300ms, .on_error = [&](const Error& e) {
                         std::lock_guard lock(mu);
                         errors.push_back(e.Message());
                       }});
  FailInserts(true);
  Add(buffer, 100);  // wakes the flush thread, whose write fails
  // The loop ends only once on_error has fired or 10 s pass, so the second batch is added after
  // the failure is known.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (!errors.empty() || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  FailInserts(false);
  Add(buffer, 100, "m1", 100);  // backing off: waits for the tick, then writes both
  EXPECT_TRUE(WaitForRows(200));
  std::lock_guard lock(mu);
  ASSERT_FALSE(errors.empty());
  // Usually the 100th add triggers the write; a tick may come first with fewer.
  EXPECT_THAT(errors.front(),
              ::testing::MatchesRegex(
                  R"(write ([0-9]+) shares \([0-9]+ kept for retry\): exec: store failed)"));
}

// on_caller records whether any callback ran on the test thread; order must match the posting
// order 0, 1, 2.
TEST_F(BufferTest, PostedWritesRunInOrderOffTheCallersThread) {
  Buffer buffer(*db_, {.flush_period = 1h});
  std::mutex mu;
  std::vector<int> order;
  std::atomic<bool> on_caller = false;
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 3; ++i) {
    buffer.Post([&, i](DB&) {
      std::lock_guard lock(mu);
      order.push_back(i);
      if (std::this_thread::get_id() == caller) on_caller = true;
      return Status{};
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (order.size() == 3 || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(on_caller);
}

// Stop is called before Post to show that a stopped buffer still takes work. The second Stop runs
// that callback and passes its error to on_error exactly once.
TEST_F(BufferTest, PostedWriteFailureIsReportedAndStopRunsWhatIsLeft) {
  std::vector<std::string> errors;
  std::mutex mu;
  Buffer buffer(*db_, {.flush_period = 1h, .on_error = [&](const Error& error) {
                         std::lock_guard lock(mu);
                         errors.push_back(error.Message());
                       }});
  ASSERT_TRUE(buffer.Stop());
  bool ran = false;
  buffer.Post([&](DB&) {
    ran = true;
    return Status{std::unexpected(Error("session row failed"))};
  });
  ASSERT_TRUE(buffer.Stop());
  EXPECT_TRUE(ran);
  std::lock_guard lock(mu);
  EXPECT_EQ(errors, std::vector<std::string>{"session row failed"});
}

// The first 100 rows go out at once. The next 250 pass the count threshold but are held for the 1
// s min_gap, and then all 350 rows are in the table.
TEST_F(BufferTest, BurstAfterAWriteWaitsForTheGapThenLosesNothing) {
  Buffer buffer(*db_, {.flush_period = 1h, .min_gap = 1s});
  Add(buffer, 100);
  ASSERT_TRUE(WaitForRows(100));
  Add(buffer, 250, "m1", 100);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Rows(), 100) << "the second batch waits out the gap";
  EXPECT_TRUE(WaitForRows(350)) << "then goes out whole";
}

// Four threads add 2500 shares each while a reader queries the file nonstop. Any failed read
// counts as an error, and after Stop each miner must have exactly 2500 accepted rows.
TEST_F(BufferTest, ConcurrentAddsAndReads) {
  Buffer buffer(*db_, {.flush_period = 20ms});
  std::atomic<bool> done = false;
  std::atomic<int> read_errors = 0;
  std::thread reader([&] {
    while (!done) {
      if (!db_->ShareRowCount() || !db_->RecentAcceptedShares(50)) ++read_errors;
    }
  });
  std::vector<std::thread> miners;
  for (int m = 0; m < 4; ++m) {
    miners.emplace_back([&, m] { Add(buffer, 2500, "m" + std::to_string(m)); });
  }
  for (auto& t : miners) t.join();
  ASSERT_TRUE(buffer.Stop());
  // done is set only after Stop, so the reader keeps querying through the final drain.
  done = true;
  reader.join();
  EXPECT_EQ(read_errors, 0);
  EXPECT_EQ(Rows(), 10000);
  const auto by_miner = db_->ShareCountByMiner();
  ASSERT_TRUE(by_miner.has_value());
  for (const auto& [miner, counts] : *by_miner) EXPECT_EQ(counts.accepted, 2500u) << miner;
}

}  // namespace
}  // namespace orefold::database
