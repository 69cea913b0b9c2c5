/*
 * Tests the variable-difficulty retarget rules against fixed worked numbers. Each case builds a
 * fresh VardiffState, fills in a share count and earlier decision count, moves a manual clock by
 * the window length and asks CheckRetarget for a decision. The settings are shared: MinDiff 0.001,
 * start 1000, one share per 15 s wanted, a 90 s retarget window and a 30 % band.
 */
#include "stratum/vardiff.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orefold::stratum {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;

// max_diff 0 leaves raises uncapped, and variance_pct 0 switches the band off, as the later tests
// rely on.
config::VardiffConfig Settings(double max_diff = 0, double variance_pct = 30) {
  config::VardiffConfig cfg;
  cfg.MinDiff = 0.001;
  cfg.StartDiff = 1000;
  cfg.MaxDiff = max_diff;
  cfg.TargetTimeSec = 15;
  cfg.RetargetTimeSec = 90;
  cfg.VariancePct = variance_pct;
  return cfg;
}

struct Window {
  double elapsed_sec;
  int shares;
  int earlier_decisions;
};

class VardiffTest : public ::testing::Test {
 protected:
  // Runs one decision for a miner at `current` after the given window.
  RetargetDecision Decide(const VardiffManager& manager, Window window, double current = 1000,
                          double suggested = 0) {
    // The state is taken before the clock moves, so the advance below is the window's length; the
    // clock itself is never reset between calls.
    state_ = manager.NewState();
    state_.shares_in_window = window.shares;
    state_.retarget_count = window.earlier_decisions;
    clock_.Advance(duration_cast<nanoseconds>(std::chrono::duration<double>(window.elapsed_sec)));
    return manager.CheckRetarget(state_, current, suggested);
  }

  util::ManualClock clock_;
  VardiffState state_;
};

// e is seconds per share, elapsed over shares: 90/6 is the 15 s target and 90/7 about 12.86 lies
// inside the 30 % band, so neither changes. The same e of 5 or 90 gives a bigger step while
// earlier_decisions is 0 than once it is 3.
TEST_F(VardiffTest, WorkedExamples) {
  const VardiffManager manager(Settings(), clock_);
  const struct {
    const char* situation;
    Window window;
    bool changed;
    double next;
  } cases[] = {
      {"on target, e = 15", {90, 6, 0}, false, 0},
      {"e = 5, first decisions", {90, 18, 0}, true, 2500},
      {"e = 5, settled", {90, 18, 3}, true, 1500},
      {"fast window", {5, 10, 0}, true, 22750},
      {"e = 90, first decisions", {90, 1, 0}, true, 437.5},
      {"e = 90, settled", {90, 1, 3}, true, 750},
      {"no shares", {90, 0, 0}, true, 500},
      {"e = 12.86, in band", {90, 7, 0}, false, 0},
  };
  for (const auto& c : cases) {
    const RetargetDecision decision = Decide(manager, c.window);
    EXPECT_EQ(decision.changed, c.changed) << c.situation;
    if (c.changed) {
      EXPECT_DOUBLE_EQ(decision.new_difficulty, c.next) << c.situation;
    }
    // Every decision, changed or not, restarts the window: count up by one, shares cleared, time
    // stamped.
    EXPECT_EQ(state_.retarget_count, c.window.earlier_decisions + 1) << c.situation;
    EXPECT_EQ(state_.shares_in_window, 0) << c.situation;
    EXPECT_EQ(state_.last_retarget_time, clock_.Now()) << c.situation;
  }
}

// 60 s is under the 90 s window and three shares are too few to decide early, so the state is left
// untouched.
TEST_F(VardiffTest, ShortQuietWindowDecidesNothing) {
  const VardiffManager manager(Settings(), clock_);
  const RetargetDecision decision = Decide(manager, {60, 3, 0});
  EXPECT_FALSE(decision.changed);
  EXPECT_EQ(state_.retarget_count, 0);
  EXPECT_EQ(state_.shares_in_window, 3);
}

// With no shares 1000 would halve to 500, but a suggested 5000 lifts the result to that floor.
TEST_F(VardiffTest, SuggestedFloorRaisesTheNoShareStep) {
  const VardiffManager manager(Settings(), clock_);
  const RetargetDecision decision = Decide(manager, {90, 0, 0}, 1000, 5000);
  EXPECT_TRUE(decision.changed);
  EXPECT_EQ(decision.new_difficulty, 5000);
}

TEST_F(VardiffTest, ChangesUnderFivePercentAreNotMadeButRestartTheWindow) {
  // Band switched off; e = 100/7 s gives r = 1.05 and 1037.5, a 3.75 % step.
  const VardiffManager manager(Settings(0, 0), clock_);
  const RetargetDecision decision = Decide(manager, {100, 7, 0});
  EXPECT_FALSE(decision.changed);
  EXPECT_EQ(state_.retarget_count, 1);
  EXPECT_EQ(state_.shares_in_window, 0);
}

// The fast window's 22750 is held to 2000, yet halving from 8000 still gives 4000, so the cap
// limits raises only.
TEST_F(VardiffTest, MaxDiffCapsRaisesButNotTheNoShareStep) {
  const VardiffManager capped(Settings(2000), clock_);
  EXPECT_EQ(Decide(capped, {5, 10, 0}).new_difficulty, 2000);
  EXPECT_EQ(Decide(capped, {90, 0, 0}, 8000).new_difficulty, 4000);
}

// A retarget time of zero or below falls back to 90 s, so a one-second window with no shares
// decides nothing.
TEST_F(VardiffTest, NonPositiveRetargetTimeCannotMakeTheSessionSpin) {
  for (int retarget : {0, -5}) {
    config::VardiffConfig cfg = Settings();
    cfg.RetargetTimeSec = retarget;
    const VardiffManager manager(cfg, clock_);
    EXPECT_EQ(manager.RetargetInterval(), std::chrono::seconds(90));
    EXPECT_FALSE(Decide(manager, {1, 0, 0}).changed);
    EXPECT_EQ(state_.retarget_count, 0);
  }
}

TEST_F(VardiffTest, StartDifficulty) {
  config::VardiffConfig cfg = Settings();
  // Built from a function instead of a value, so changes to cfg are seen on each call, as the last
  // check shows.
  VardiffManager manager([&cfg] { return cfg; }, clock_);
  EXPECT_EQ(manager.StartDiff(), 1000);
  EXPECT_EQ(manager.StartDiffForUA("cgminer/4.11"), 1000);
  // A user agent containing "nerdminer" in any case starts at MinDiff.
  EXPECT_EQ(manager.StartDiffForUA("NerdMinerV2/1.6"), 0.001);
  EXPECT_EQ(manager.StartDiffForUA("my-NERDMINER"), 0.001);
  cfg.StartDiff = 0;  // read live
  EXPECT_EQ(manager.StartDiff(), 0.001);
}

}  // namespace
}  // namespace orefold::stratum
