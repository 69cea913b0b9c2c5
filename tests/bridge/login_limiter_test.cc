// Wrong keys from one address: counted in a window from the first, per address.
#include "bridge/login_limiter.h"

#include <gtest/gtest.h>

namespace orefold::bridge {
namespace {

using Clock = LoginLimiter::Clock;
using std::chrono::seconds;

TEST(LoginLimiterTest, BlocksAfterTheLimitUntilTheWindowHasPassed) {
  LoginLimiter limiter({.max_failures = 3, .window = seconds(60), .max_addresses = 16});
  const Clock::time_point t0{};
  struct Step {
    int at;              // seconds after t0
    bool fail;           // a wrong key offered now
    bool blocked_after;  // what Blocked says for the address after the step
  };
  const std::vector<Step> steps = {
      {0, true, false},  {10, true, false}, {20, true, true},  {59, false, true},
      {60, false, false},  // the window since the first failure has passed
      {61, true, false},   // a new window begins with this failure
      {62, true, false},  {63, true, true},
  };
  for (const auto& step : steps) {
    const auto now = t0 + seconds(step.at);
    if (step.fail) limiter.Failed("10.0.0.5", now);
    EXPECT_EQ(limiter.Blocked("10.0.0.5", now), step.blocked_after) << "at " << step.at;
    EXPECT_FALSE(limiter.Blocked("10.0.0.6", now)) << "another address, at " << step.at;
  }
}

TEST(LoginLimiterTest, RemembersAtMostItsBoundOfAddresses) {
  LoginLimiter limiter({.max_failures = 1, .window = seconds(60), .max_addresses = 4});
  const Clock::time_point t0{};
  for (int i = 0; i < 100; ++i) limiter.Failed("10.0.0." + std::to_string(i), t0);
  int blocked = 0;
  for (int i = 0; i < 100; ++i) blocked += limiter.Blocked("10.0.0." + std::to_string(i), t0);
  EXPECT_LE(blocked, 4);
  EXPECT_TRUE(limiter.Blocked("10.0.0.99", t0));  // the newest is always remembered
}

}  // namespace
}  // namespace orefold::bridge
