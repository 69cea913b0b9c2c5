// The fleet power reading is kept 30 s, and a reading stored while a slower
// query ran is not replaced by that query's older result.
#include "miner/power_cache.h"

#include <gtest/gtest.h>

namespace orefold::miner {
namespace {

using std::chrono::seconds;

class PowerCacheTest : public ::testing::Test {
 protected:
  // A query that counts its calls and answers `watts`.
  std::function<FleetPowerStats()> Query(double watts) {
    return [this, watts] {
      ++queries_;
      return FleetPowerStats{.total_watts = watts, .responded = 1, .queried = 1};
    };
  }

  util::ManualClock clock_;
  FleetPowerCache cache_{clock_};
  int queries_ = 0;
};

TEST_F(PowerCacheTest, QueriesOnlyWhenMoreThanThirtySecondsOld) {
  EXPECT_EQ(cache_.Get(Query(10)).total_watts, 10);  // never filled
  clock_.Advance(seconds(30));
  EXPECT_EQ(cache_.Get(Query(20)).total_watts, 10);  // 30 s is not more than 30 s
  clock_.Advance(seconds(1));
  EXPECT_EQ(cache_.Get(Query(30)).total_watts, 30);
  EXPECT_EQ(cache_.Get(Query(40)).total_watts, 30);
  EXPECT_EQ(queries_, 2);
}

TEST_F(PowerCacheTest, SlowQueryDoesNotReplaceAReadingStoredWhileItRan) {
  auto slow = [this] {
    // Another caller finds the cache empty too and stores its reading first.
    EXPECT_EQ(cache_.Get(Query(7)).total_watts, 7);
    return FleetPowerStats{.total_watts = 99};
  };
  EXPECT_EQ(cache_.Get(slow).total_watts, 7);
  EXPECT_EQ(cache_.Get(Query(50)).total_watts, 7);
  EXPECT_EQ(queries_, 1);
}

}  // namespace
}  // namespace orefold::miner
