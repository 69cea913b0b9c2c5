// Start and Stop: no pool connection outlives a failed start or a stop.
#include "proxysplit/split_fixture.h"

namespace orefold::proxysplit {
namespace {

// Returns the fake pool's "connections" stat, or -1 when its stats cannot be read. An unreadable
// pool therefore never passes the "== 0" checks.
int Connections(const testing::FakePoolProcess& pool) {
  auto stats = pool.Stats();
  return stats ? (*stats)["connections"].get<int>() : -1;
}

TEST_F(SplitFixture, FailedStartLeavesNoConnectionOpen) {
  struct Case {
    std::string name;
    int down;             // the pool that cannot be joined
    bool wrong_worker;    // it answers but refuses the worker
    std::string error_start;
  };
  // Index 0 is pool A and index 1 is pool B. Each error_start is only the prefix the message must
  // begin with.
  const Case cases[] = {
      {"A unreachable", 0, false, "pool A connect: dial "},
      {"B unreachable", 1, false, "pool B connect: dial "},
      {"B refuses the worker", 1, true, "pool B connect: authorize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous iteration's router is destroyed first, so its connections close before
    // StartPools replaces the pools and the log.
    router_.reset();
    StartPools();
    if (c.wrong_worker) {
      Pool(c.down).Stop();
      testing::FakePoolOptions strict;
      // This replacement pool accepts only "someone.else", so the router's worker "acct.b" fails
      // to authorize even though the pool answers.
      strict.workers = {"someone.else"};
      auto started = testing::FakePoolProcess::Start(strict);
      ASSERT_TRUE(started) << started.error().Message();
      pools_[c.down] = std::move(*started);
    } else {
      Pool(c.down).Stop();  // its port now refuses connections
    }
    MakeRouter(50);
    const Status started = router_->Start("A");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().Message().starts_with(c.error_start)) << started.error().Message();
    // This is the other pool, the one that could be joined.
    const int up = 1 - c.down;
    // The pool that was joined must see its connection closed by the failed start.
    EXPECT_TRUE(Eventually([&] { return Connections(Pool(up)) == 0; }));
    if (c.wrong_worker) {
      EXPECT_TRUE(Eventually([&] { return Connections(Pool(c.down)) == 0; }));
    }
    // A failed Start leaves the router not running, so later calls are refused.
    EXPECT_EQ(router_->Switch("A").error().Message(), "split router not running");
  }
}

TEST_F(SplitFixture, StopIsPromptAndClosesBothPools) {
  StartAll(50);
  ASSERT_EQ(Connections(Pool(0)), 1);
  ASSERT_EQ(Connections(Pool(1)), 1);
  const auto started = std::chrono::steady_clock::now();
  router_->Stop();
  // Stop must return within one second.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(Eventually([&] { return Connections(Pool(0)) == 0 && Connections(Pool(1)) == 0; }));
  // A second Stop must be harmless.
  router_->Stop();  // again: nothing happens
  // After Stop no share is accepted, even one on a job the router held.
  EXPECT_FALSE(router_->SubmitShare(ShareOn(LastJobOf(0), 1)).accepted);
  EXPECT_EQ(router_->Switch("B").error().Message(), "split router not running");
  EXPECT_EQ(Connections(Pool(0)), 0);
}

}  // namespace
}  // namespace orefold::proxysplit
