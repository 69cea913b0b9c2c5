// Failover to the healthy pool when the active one goes away, return when it
// comes back, and manual switches.
#include <thread>

#include "proxysplit/split_fixture.h"

namespace orefold::proxysplit {
namespace {

// Pool `pool` closes its connections and refuses new ones for a while.
void TakeDown(testing::FakePoolProcess& pool, double seconds) {
  // Refusal starts before the drop, so the router's immediate redial already fails for `seconds`.
  ASSERT_TRUE(pool.Control({{"cmd", "refuse"}, {"seconds", seconds}}));
  ASSERT_TRUE(pool.Control({{"cmd", "drop"}}));
}

TEST_F(SplitFixture, ActivePoolLostMovesMinersToTheOtherAndBackWhenItReturns) {
  struct Case {
    std::string name;
    bool comes_back;
  };
  const Case cases[] = {{"dropped", true}, {"killed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting router_ lets StartAll build a fresh one each round, so switch counts start over.
    router_.reset();
    StartAll(70);
    ASSERT_EQ(router_->ActivePool(), "A");
    if (c.comes_back) {
      TakeDown(Pool(0), 0.5);
    } else {
      // Stopping the pool means A never returns, so this case ends after the checks on B.
      Pool(0).Stop();
    }
    ASSERT_TRUE(Eventually([&] { return router_->ActivePool() == "B"; }));
    const RouterStatus down = router_->GetStatus();
    EXPECT_FALSE(down.pools[0].healthy);
    EXPECT_EQ(down.switch_count, 1);
    // Failover counts as a switch and records when it happened.
    EXPECT_NE(down.last_switch_at, std::chrono::system_clock::time_point());
    ASSERT_TRUE(Eventually([&] { return LastBroadcast().pool == "B"; }));
    // The first job from B is broadcast clean, and a share on it is accepted.
    EXPECT_TRUE(LastBroadcast().clean);
    EXPECT_EQ(ActivePools().back().first, "B");
    EXPECT_TRUE(router_->SubmitShare(ShareOn(LastBroadcast(), 1)).accepted);
    if (!c.comes_back) continue;
    // After the 0.5 s refusal ends, A takes over again within 5 s, making the second switch.
    ASSERT_TRUE(Eventually([&] { return router_->ActivePool() == "A"; }, 5s));
    EXPECT_TRUE(router_->GetStatus().pools[0].healthy);
    EXPECT_EQ(router_->GetStatus().switch_count, 2);
    ASSERT_TRUE(Eventually([&] { return LastBroadcast().pool == "A"; }));
    EXPECT_TRUE(router_->SubmitShare(ShareOn(LastBroadcast(), 2)).accepted);
    EXPECT_EQ(Stats(0)["rejected"], 0);
  }
}

TEST_F(SplitFixture, WithBothPoolsDownNothingFlips) {
  StartAll(50);
  TakeDown(Pool(0), 1.5);
  ASSERT_TRUE(Eventually([&] { return router_->ActivePool() == "B"; }));
  TakeDown(Pool(1), 1.5);
  ASSERT_TRUE(Eventually([&] { return !router_->GetStatus().pools[1].healthy; }));
  // Redials to both pools keep failing during the sleep; B stays active because A is down too.
  std::this_thread::sleep_for(300ms);  // redials keep failing meanwhile
  EXPECT_EQ(router_->ActivePool(), "B");
  EXPECT_EQ(router_->GetStatus().switch_count, 1);
  EXPECT_EQ(router_->Switch("A").error().Message(), "cannot switch to pool A: it is down");
}

TEST_F(SplitFixture, ManualSwitch) {
  StartAll(50);  // nothing measured yet: job boundaries leave A active
  struct Case {
    std::string label;
    std::string error;
    std::string active;
    std::uint64_t switches;
  };
  // Switching to the active pool succeeds but counts nothing. Labels are case-sensitive, and an
  // unknown label, empty included, changes nothing.
  const Case cases[] = {
      {"A", "", "A", 0},   {"B", "", "B", 1}, {"B", "", "B", 1},
      {"C", R"(unknown pool "C")", "B", 1}, {"a", R"(unknown pool "a")", "B", 1},
      {"", R"(unknown pool "")", "B", 1},   {"A", "", "A", 2},
  };
  for (const Case& c : cases) {
    const Status switched = router_->Switch(c.label);
    EXPECT_EQ(switched ? "" : switched.error().Message(), c.error) << c.label;
    EXPECT_EQ(router_->ActivePool(), c.active) << c.label;
    EXPECT_EQ(router_->GetStatus().switch_count, c.switches) << c.label;
    EXPECT_EQ(LastBroadcast().pool, c.active) << c.label;
  }
  const auto moves = ActivePools();
  // Only real changes are recorded, so the repeated B adds no entry.
  ASSERT_EQ(moves.size(), 3);  // start, B, A
  EXPECT_EQ(moves[1].first, "B");
  TakeDown(Pool(1), 1);
  ASSERT_TRUE(Eventually([&] { return !router_->GetStatus().pools[1].healthy; }));
  // A manual switch to a down pool is refused with a message naming the pool.
  EXPECT_EQ(router_->Switch("B").error().Message(), "cannot switch to pool B: it is down");
}

}  // namespace
}  // namespace orefold::proxysplit
