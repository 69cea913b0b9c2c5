/*
 * Exercises StatsAggregator against a ManualClock, so every share and history point has an exact
 * time. The expected figures follow one rule. Hashrate is the summed difficulty of shares from the
 * last 600 seconds times 2^32, divided by the seconds since the oldest of those shares, and never
 * by less than 30. Share rate uses the count of shares in place of their difficulty. Per-miner
 * figures apply the same rule to that miner's shares alone. Cumulative totals, history ranges and
 * JSON shapes are checked apart from the estimates.
 */
#include "miner/stats_aggregator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace orefold::miner {
namespace {

using namespace std::chrono_literals;

// Hashes per unit of difficulty; every expected hashrate below is a difficulty sum × kTwo32 /
// seconds.
constexpr double kTwo32 = 4294967296.0;

// Each test gets a fresh aggregator on a manual clock, so time moves only through clock_.Advance.
class StatsAggregatorTest : public ::testing::Test {
 protected:
  // Records an accepted share; the tests pass false to RecordShare directly for a reject.
  void Accept(const std::string& miner, double diff) { stats_.RecordShare(miner, diff, true); }
  // Current manual-clock time in Unix seconds, the unit of HashratePoint timestamps.
  std::int64_t NowSeconds() const { return util::UnixSeconds(clock_.WallNow()); }

  // Declared before stats_ so it is built first, since stats_ is constructed from it.
  util::ManualClock clock_;
  StatsAggregator stats_{clock_};
};

// With no shares every estimate is 0, even with a network difficulty of 1e6, rather than a
// division by a zero hashrate.
TEST_F(StatsAggregatorTest, NoSharesMeansZeroEstimates) {
  const DashboardStats d = stats_.GetDashboardStats(0, 1e6, 0, 0, false);
  EXPECT_EQ(d.total_hashrate, 0);
  EXPECT_EQ(d.shares_per_second, 0);
  EXPECT_EQ(d.est_time_to_block, 0);
  EXPECT_EQ(d.block_chance, 0);
}

// One share 5 s old: the span is lifted to the 30 s floor, giving 1000 × 2^32 / 30 H/s and 1/30
// shares per second. At 100 s the real span exceeds the floor and is used instead.
TEST_F(StatsAggregatorTest, YoungWindowIsStretchedToThirtySeconds) {
  Accept("m1", 1000);
  clock_.Advance(5s);
  EXPECT_DOUBLE_EQ(stats_.EstimateHashrate(), 1000 * kTwo32 / 30);
  EXPECT_DOUBLE_EQ(stats_.EstimateShareRate(), 1.0 / 30);
  clock_.Advance(95s);  // 100 s after the share: the real span counts
  EXPECT_DOUBLE_EQ(stats_.EstimateHashrate(), 1000 * kTwo32 / 100);
}

// Twenty-one shares one minute apart, the last one at the current time.
TEST_F(StatsAggregatorTest, OnlyTheLastSixHundredSecondsCount) {
  for (int minute = 0; minute <= 20; ++minute) {
    if (minute > 0) clock_.Advance(60s);
    Accept("m1", 1);
  }
  // Shares at minutes 10..20 are inside the window; the oldest sits on its edge.
  EXPECT_DOUBLE_EQ(stats_.EstimateHashrate(), 11 * kTwo32 / 600);
  // Eleven shares over the 600 s span from the edge share to now give 11/600 per second.
  EXPECT_DOUBLE_EQ(stats_.EstimateShareRate(), 11.0 / 600);
}

// Timeline: old at 0 s, m1 at 601 s, m2 and m1 at 611 s, now 661 s. m1 sums 300 over the 60 s
// since its first share, and m2 sums 300 over 50 s. The pool sums 600 over 60 s, because old, 661
// s back, has left the window.
TEST_F(StatsAggregatorTest, MinerEstimateCountsOnlyThatMiner) {
  Accept("old", 64);
  clock_.Advance(601s);
  Accept("m1", 100);
  clock_.Advance(10s);
  Accept("m2", 300);
  Accept("m1", 200);
  clock_.Advance(50s);
  EXPECT_DOUBLE_EQ(stats_.EstimateMinerHashrate("m1"), 300 * kTwo32 / 60);
  EXPECT_DOUBLE_EQ(stats_.EstimateMinerHashrate("m2"), 300 * kTwo32 / 50);
  EXPECT_EQ(stats_.EstimateMinerHashrate("old"), 0) << "only outside the window";
  EXPECT_EQ(stats_.EstimateMinerHashrate("nobody"), 0);
  EXPECT_DOUBLE_EQ(stats_.EstimateHashrate(), 600 * kTwo32 / 60);
  // All at once, from one walk: the same figures, no entry outside the window.
  const auto all = stats_.EstimateMinerHashrates();
  EXPECT_EQ(all.size(), 2u);
  EXPECT_DOUBLE_EQ(all.at("m1"), stats_.EstimateMinerHashrate("m1"));
  EXPECT_DOUBLE_EQ(all.at("m2"), stats_.EstimateMinerHashrate("m2"));
}

// A zero-difficulty accept and a reject both reach the totals, but pool_shares stays 0 and so does
// the hashrate, since no share record is kept.
TEST_F(StatsAggregatorTest, ZeroDifficultyShareCountsButAddsNoRecord) {
  Accept("m1", 0);
  stats_.RecordShare("m1", 0, false);
  const DashboardStats d = stats_.GetDashboardStats(1, 0, 0, 0, true);
  EXPECT_EQ(d.shares_accepted, 1u);
  EXPECT_EQ(d.shares_rejected, 1u);
  EXPECT_EQ(d.pool_shares, 0u);
  EXPECT_EQ(d.total_hashrate, 0);
}

// Adding kDefaultMaxRecords more shares pushes out the first. The expected 10000 × 2^32 / 30
// assumes the cap is 10000, and all shares fall at one instant, so the 30 s floor applies.
TEST_F(StatsAggregatorTest, ShareRecordsAreBounded) {
  Accept("first", 1);
  for (std::size_t i = 0; i < StatsAggregator::kDefaultMaxRecords; ++i) Accept("m", 1);
  EXPECT_EQ(stats_.EstimateMinerHashrate("first"), 0);
  EXPECT_DOUBLE_EQ(stats_.EstimateHashrate(), 10000 * kTwo32 / 30);
}

// kDefaultMaxHistory + 1 points one second apart: the oldest, hashrate 0 at start, is dropped,
// leaving the one at start + 1 first.
TEST_F(StatsAggregatorTest, HistoryIsBounded) {
  const std::int64_t start = NowSeconds();
  for (std::size_t i = 0; i <= StatsAggregator::kDefaultMaxHistory; ++i) {
    stats_.RecordHashrate(static_cast<double>(i), 0);
    clock_.Advance(1s);
  }
  const auto points = stats_.GetHashrateHistory("7d");
  ASSERT_EQ(points.size(), StatsAggregator::kDefaultMaxHistory);
  EXPECT_EQ(points.front().timestamp, start + 1);
  EXPECT_EQ(points.front().hashrate, 1);
}

// Points are recorded so that at the end each one's hashrate equals its age in seconds: a week, a
// day plus one second, a day, six hours, one hour, and now.
TEST_F(StatsAggregatorTest, HistoryRanges) {
  const std::int64_t ages[] = {604800, 86401, 86400, 21600, 3600, 0};
  for (std::size_t i = 0; i < std::size(ages); ++i) {
    const std::int64_t since_previous = i == 0 ? 0 : ages[i - 1] - ages[i];
    clock_.Advance(std::chrono::seconds(since_previous));
    stats_.RecordHashrate(static_cast<double>(ages[i]), 0);
  }
  const struct {
    const char* range;
    std::size_t want;
  } cases[] = {{"1h", 2}, {"6h", 3}, {"24h", 4}, {"7d", 6}, {"2h", 4}, {"", 4}};
  for (const auto& c : cases) {
    const auto points = stats_.GetHashrateHistory(c.range);
    EXPECT_EQ(points.size(), c.want) << c.range;
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back().hashrate, 0) << "oldest first, newest last";
  }
}

// One share of difficulty 1 gives 2^32 / 30 H/s, so a network difficulty of 2880 yields 2880 ×
// 2^32 / (2^32 / 30) = 86400 s to a block.
TEST_F(StatsAggregatorTest, DashboardCombinesEstimatesAndArguments) {
  Accept("m1", 1);  // 1 x 2^32 over the 30-second floor
  stats_.RecordBestDifficulty(5e9);
  stats_.RecordBestDifficulty(3e9);
  stats_.RecordBlock();
  // Arguments in order: active miners, network difficulty, network hashrate, block height and
  // stratum running; the last three are copied through unchanged.
  const DashboardStats d = stats_.GetDashboardStats(3, 2880, 7e18, 840000, true);
  EXPECT_DOUBLE_EQ(d.est_time_to_block, 86400);
  // An expected time of exactly one day is paired with a chance of (1 − e^−1) × 100 percent.
  EXPECT_NEAR(d.block_chance, (1 - std::exp(-1.0)) * 100, 1e-9);
  // The best difficulty keeps the larger value, so 3e9 recorded after 5e9 changes nothing.
  EXPECT_EQ(d.best_difficulty, 5e9);
  EXPECT_EQ(d.blocks_found, 1u);
  EXPECT_EQ(d.pool_shares, 1u);
  EXPECT_EQ(d.active_miners, 3);
  EXPECT_EQ(d.network_hashrate, 7e18);
  EXPECT_EQ(d.block_height, 840000);
  EXPECT_TRUE(d.stratum_running);
}

// The first argument is a hashrate and the second a difficulty: 10 × 2^32 / 2^32 = 10 s. Zero or
// negative input gives 0.
TEST(EstimateTimeToBlockTest, ZeroWhenEitherArgumentIsNotPositive) {
  EXPECT_EQ(EstimateTimeToBlock(0, 100), 0);
  EXPECT_EQ(EstimateTimeToBlock(1e12, 0), 0);
  EXPECT_EQ(EstimateTimeToBlock(-1, 100), 0);
  EXPECT_DOUBLE_EQ(EstimateTimeToBlock(kTwo32, 10), 10);
}

// LoadFromDB overwrites the cumulative totals. An empty history vector leaves the one recorded
// point in place, and the in-memory share record stays counted.
TEST_F(StatsAggregatorTest, LoadFromDBReplacesTotalsAndHistory) {
  stats_.RecordHashrate(1, 0);
  Accept("m1", 8);
  stats_.LoadFromDB(
      {.total_accepted = 50, .total_rejected = 5, .blocks_found = 2, .best_difficulty = 1e6}, {});
  EXPECT_EQ(stats_.GetHashrateHistory("24h").size(), 1u) << "empty history keeps the old";
  const DashboardStats d = stats_.GetDashboardStats(0, 0, 0, 0, false);
  EXPECT_EQ(d.shares_accepted, 50u);
  EXPECT_EQ(d.shares_rejected, 5u);
  EXPECT_EQ(d.blocks_found, 2u);
  EXPECT_EQ(d.best_difficulty, 1e6);
  EXPECT_EQ(d.pool_shares, 1u) << "not persisted, not touched";

  // 12000 saved points one second apart, all within the last week. Only the newest 10080 survive,
  // so the first kept point has hashrate 12000 − 10080 = 1920.
  std::vector<HashratePoint> saved(12000);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    saved[i] = {NowSeconds() - 12000 + static_cast<std::int64_t>(i), static_cast<double>(i), 0};
  }
  stats_.LoadFromDB({}, saved);
  const auto points = stats_.GetHashrateHistory("7d");
  ASSERT_EQ(points.size(), 10080u);
  EXPECT_EQ(points.front().hashrate, 12000 - 10080);
  EXPECT_EQ(points.back().hashrate, 11999);
}

// Timeline: m1 at 0 s, m2 at 40 s, both again at 50 s, now 50 s. Once m1's records go, m2 has 60
// over a 10 s span lifted to 30 s, and the pool figure equals m2's.
TEST_F(StatsAggregatorTest, EvictSessionDropsOnlyThatMiner) {
  Accept("m1", 10);
  clock_.Advance(40s);
  Accept("m2", 20);
  clock_.Advance(10s);
  Accept("m1", 30);
  Accept("m2", 40);
  stats_.EvictSession("m1");
  EXPECT_EQ(stats_.EstimateMinerHashrate("m1"), 0);
  EXPECT_DOUBLE_EQ(stats_.EstimateMinerHashrate("m2"), 60 * kTwo32 / 30);
  EXPECT_DOUBLE_EQ(stats_.EstimateHashrate(), 60 * kTwo32 / 30);
}

// ResetRejected zeroes only the reject total. ClearShareRecords empties the records behind the
// estimates but leaves the accept total.
TEST_F(StatsAggregatorTest, ResetsTouchOnlyTheirOwnFigures) {
  Accept("m1", 10);
  stats_.RecordShare("m1", 0, false);
  stats_.ResetRejected();
  CumulativeTotals totals = stats_.GetCumulativeStats();
  EXPECT_EQ(totals.total_rejected, 0u);
  EXPECT_EQ(totals.total_accepted, 1u);
  EXPECT_GT(stats_.EstimateHashrate(), 0);
  stats_.ClearShareRecords();
  EXPECT_EQ(stats_.EstimateHashrate(), 0);
  EXPECT_EQ(stats_.GetCumulativeStats().total_accepted, 1u);
}

// A default DashboardStats serialises to 23 keys with none of the split-mode ones; coinId and
// poolPingMs are present with empty values.
TEST(DashboardStatsJSONTest, SplitKeysOnlyWhenSet) {
  DashboardStats stats;
  nlohmann::json json = stats;
  EXPECT_EQ(json.size(), 23u);
  for (const char* key :
       {"split", "activePool", "splitPercentA", "poolADiff", "poolBDiff", "networkDiffA",
        "networkDiffB", "poolAHealthy", "poolBHealthy", "sharesFwdA", "sharesFwdB"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["coinId"], "");
  EXPECT_EQ(json["poolPingMs"], 0.0);

  // Once split is set, the split fields given values appear, but poolAHealthy, left false, is
  // still absent.
  stats.split = true;
  stats.active_pool = "A";
  stats.split_percent_a = 70;
  stats.pool_b_healthy = true;
  stats.shares_fwd_a = 9;
  json = stats;
  EXPECT_EQ(json["split"], true);
  EXPECT_EQ(json["activePool"], "A");
  EXPECT_EQ(json["splitPercentA"], 70);
  EXPECT_EQ(json["poolBHealthy"], true);
  EXPECT_EQ(json["sharesFwdA"], 9);
  EXPECT_FALSE(json.contains("poolAHealthy"));
}

// The three fields serialise under the single-letter keys t, h and s, in construction order.
TEST(HashratePointJSONTest, ShortKeys) {
  const nlohmann::json json = HashratePoint{1700000000, 1.5e12, 0.25};
  EXPECT_EQ(json, nlohmann::json::parse(R"({"t":1700000000,"h":1.5e12,"s":0.25})"));
}

}  // namespace
}  // namespace orefold::miner
