/*
 * Tests NotifyLimiter, which gives each pair of target and event kind its own time window. The
 * first message of a window is passed at once; later ones in the window are held and merged, and
 * Due hands back the merged message when the window ends, with NextDue telling when that is. All
 * times are passed in explicitly, so no real clock is involved.
 */
#include "appcore/notify_limiter.h"

#include <gtest/gtest.h>

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

NotifyMessage Message(const char* kind, std::int64_t id) {
  return {.event = {.kind = kind, .title = kind}, .ids = {id}};
}

TEST(NotifyLimiterTest, ABurstBecomesOneMessageWithItsCountWhenTheWindowEnds) {
  NotifyLimiter limiter(60s);
  // A default time point is the clock's zero, and every later time is an offset from it.
  const Clock::time_point t0{};
  ASSERT_TRUE(limiter.Offer("webhook", Message("miner-offline", 1), t0));
  EXPECT_FALSE(limiter.Offer("webhook", Message("miner-offline", 2), t0 + 5s));
  EXPECT_FALSE(limiter.Offer("webhook", Message("miner-offline", 3), t0 + 10s));
  EXPECT_TRUE(limiter.Due(t0 + 59s).empty());
  EXPECT_EQ(limiter.NextDue(), t0 + 60s);

  const auto due = limiter.Due(t0 + 60s);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].first, "webhook");
  // The count and ids cover only the two held messages; message 1 was already sent when it was
  // offered.
  EXPECT_EQ(due[0].second.count, 2);
  EXPECT_EQ(due[0].second.ids, (std::vector<std::int64_t>{2, 3}));
  // Once the due message has been taken, NextDue is empty.
  EXPECT_FALSE(limiter.NextDue());
  // The merged message started a new window.
  EXPECT_FALSE(limiter.Offer("webhook", Message("miner-offline", 4), t0 + 61s));
  // At 200 s the window opened at 60 s has ended, so Offer returns the merged message of 4 and 5
  // directly instead of holding it.
  const auto late = limiter.Offer("webhook", Message("miner-offline", 5), t0 + 200s);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->count, 2);
  EXPECT_EQ(late->ids, (std::vector<std::int64_t>{4, 5}));
}

TEST(NotifyLimiterTest, KindsAndTargetsHaveTheirOwnWindows) {
  NotifyLimiter limiter(60s);
  const Clock::time_point t0{};
  EXPECT_TRUE(limiter.Offer("webhook", Message("miner-offline", 1), t0));
  EXPECT_TRUE(limiter.Offer("webhook", Message("block-found", 2), t0));
  EXPECT_TRUE(limiter.Offer("ntfy", Message("miner-offline", 3), t0));
  // At exactly 60 s the first window has closed, so a new message of the same target and kind
  // passes again.
  EXPECT_TRUE(limiter.Offer("webhook", Message("miner-offline", 4), t0 + 60s));
}

}  // namespace
}  // namespace orefold::appcore
