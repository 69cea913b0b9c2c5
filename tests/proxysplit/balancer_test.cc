// The job-boundary decision, driven with a deterministic feed: the split
// must come out as configured whatever the pools' job rates and difficulties.
#include <gtest/gtest.h>

#include <array>

#include "proxysplit/balancer.h"

namespace orefold::proxysplit {
namespace {

constexpr std::array<PoolView, 2> kBothUp = {PoolView{true, true}, PoolView{true, true}};

// Steady hashrate: each tick the active pool gets 4 difficulty-1 units of
// work, as shares at its own difficulty. Pool A sends a job every
// `a_every` ticks, pool B every `b_every`. Returns A's share of the ticks.
double PercentOfTimeOnA(int percent_a, int a_every, int b_every, std::array<double, 2> diff) {
  WorkBalancer balancer(percent_a);
  int active = 0;
  int ticks_on_a = 0;
  constexpr int kTicks = 20000;
  for (int tick = 1; tick <= kTicks; ++tick) {
    for (int share = 0; share < 4 / diff[active]; ++share) balancer.AddShare(active, diff[active]);
    ticks_on_a += active == 0;
    if (tick % a_every == 0 || tick % b_every == 0) active = balancer.Choose(active, kBothUp);
  }
  return 100.0 * ticks_on_a / kTicks;
}

TEST(WorkBalancerTest, SplitHoldsWhateverThePoolsJobRates) {
  struct Case {
    int percent_a, a_every, b_every;
    std::array<double, 2> diff;
  };
  const Case cases[] = {
      {70, 1, 7, {1, 1}}, {70, 7, 1, {1, 1}},  {30, 1, 13, {1, 1}},
      {50, 1, 7, {4, 1}}, {90, 11, 1, {1, 4}}, {10, 1, 5, {2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PercentOfTimeOnA(c.percent_a, c.a_every, c.b_every, c.diff), c.percent_a, 2)
        << c.percent_a << "% with jobs every " << c.a_every << "/" << c.b_every;
  }
}

TEST(WorkBalancerTest, WorkIsWeightedByTheJobsDifficulty) {
  WorkBalancer balancer(50);
  balancer.AddShare(0, 1000);
  for (int i = 0; i < 10; ++i) balancer.AddShare(1, 10);
  EXPECT_NEAR(balancer.MeasuredPercentA(), 100.0 * 1000 / 1100, 1e-9);
  EXPECT_EQ(balancer.Choose(0, kBothUp), 1);
  balancer.Reset();
  EXPECT_EQ(balancer.MeasuredPercentA(), 50);
}

TEST(WorkBalancerTest, OnlyAHealthyPoolWithAJobTakesOver) {
  struct Case {
    std::string name;
    int active;
    std::array<PoolView, 2> pools;
    int chosen;
  };
  // Pool A is far below its 90% target in every case.
  const Case cases[] = {
      {"both up: the pool below target", 1, kBothUp, 0},
      {"A down", 1, {PoolView{false, true}, PoolView{true, true}}, 1},
      {"A without a job", 1, {PoolView{true, false}, PoolView{true, true}}, 1},
      {"active B down: failover to A", 1, {PoolView{true, true}, PoolView{false, false}}, 0},
      {"both down: no flip from B", 1, {PoolView{false, true}, PoolView{false, false}}, 1},
      {"both down: no flip from A", 0, {PoolView{false, false}, PoolView{false, true}}, 0},
      {"active A down, B has no job yet", 0, {PoolView{false, false}, PoolView{true, false}}, 0},
  };
  for (const Case& c : cases) {
    WorkBalancer balancer(90);
    balancer.AddShare(1, 1);
    EXPECT_EQ(balancer.Choose(c.active, c.pools), c.chosen) << c.name;
  }
}

TEST(WorkBalancerTest, ZeroAndHundredPinAPool) {
  WorkBalancer all_a(100);
  all_a.AddShare(1, 1);
  EXPECT_EQ(all_a.Choose(1, kBothUp), 0);
  all_a.AddShare(0, 1e9);
  EXPECT_EQ(all_a.Choose(0, kBothUp), 0);
  WorkBalancer all_b(0);
  all_b.AddShare(0, 1);
  EXPECT_EQ(all_b.Choose(0, kBothUp), 1);
  all_b.AddShare(1, 1e9);
  EXPECT_EQ(all_b.Choose(1, kBothUp), 1);
}

}  // namespace
}  // namespace orefold::proxysplit
