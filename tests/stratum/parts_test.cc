// The server's small parts on their own: ban list, message limiter, spam
// guard and the payout-address check.
#include <gtest/gtest.h>

#include "coin/coins.h"
#include "stratum/ban_list.h"
#include "stratum/msg_limiter.h"
#include "stratum/payout_mismatch.h"
#include "stratum/spam_guard.h"

namespace orefold::stratum {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(BanListTest, BansExpireAndRepeatedBansRestart) {
  util::ManualClock clock;
  BanList bans(clock);
  EXPECT_FALSE(bans.IsBanned("10.0.0.1"));
  // The ban ends 10 minutes after the current fake wall time.
  bans.Ban("10.0.0.1", "test", minutes(10), nullptr);
  ASSERT_TRUE(bans.IsBanned("10.0.0.1"));
  EXPECT_EQ(*bans.IsBanned("10.0.0.1"), clock.WallNow() + minutes(10));

  clock.Advance(minutes(9));
  // Banning again at minute 9 restarts the 10 minutes, so the ban now runs until minute 19.
  bans.Ban("10.0.0.1", "again", minutes(10), nullptr);
  clock.Advance(minutes(9));
  EXPECT_TRUE(bans.IsBanned("10.0.0.1"));
  // At 19 minutes and one second the ban has expired, and this IsBanned lookup removes the entry.
  clock.Advance(minutes(1) + seconds(1));
  EXPECT_FALSE(bans.IsBanned("10.0.0.1"));
  EXPECT_EQ(bans.Size(), 0u);  // dropped on lookup
}

TEST(BanListTest, SweepDropsOnlyExpiredEntries) {
  util::ManualClock clock;
  BanList bans(clock);
  bans.Ban("10.0.0.1", "short", minutes(1), nullptr);
  bans.Ban("10.0.0.2", "long", minutes(10), nullptr);
  // At minute 2 the one-minute ban has expired and the ten-minute ban has not, so Sweep leaves one
  // entry.
  clock.Advance(minutes(2));
  bans.Sweep();
  EXPECT_EQ(bans.Size(), 1u);
  EXPECT_TRUE(bans.IsBanned("10.0.0.2"));
}

TEST(BanListTest, DurationsReadLikeTheLog) {
  // Output starts at the largest nonzero unit and prints every smaller unit after it, even zero;
  // zero seconds prints 0s.
  const std::pair<int, const char*> cases[] = {
      {600, "10m0s"}, {3600, "1h0m0s"}, {45, "45s"}, {0, "0s"}, {3725, "1h2m5s"}};
  for (const auto& [secs, text] : cases) EXPECT_EQ(FormatDuration(seconds(secs)), text);
}

TEST(MessageLimiterTest, BurstThenRefillAtTheRate) {
  util::ManualClock clock;
  const struct {
    double rate, burst;
    int allowed_at_once;
  } cases[] = {{50, 150, 150}, {10, 0, 25}, {0, 5, 5}};
  for (const auto& c : cases) {
    MessageLimiter limiter(c.rate, c.burst, clock);
    int allowed = 0;
    while (allowed < 1000 && limiter.Allow()) ++allowed;
    EXPECT_EQ(allowed, c.allowed_at_once) << c.rate << "/" << c.burst;
    clock.Advance(std::chrono::milliseconds(100));
    // After 100 ms a message passes only when rate × 0.1 ≥ 1. That gives 5 tokens at rate 50, 1 at
    // rate 10, and none at rate 0.
    EXPECT_EQ(limiter.Allow(), c.rate * 0.1 >= 1) << c.rate << "/" << c.burst;
  }
}

TEST(SpamGuardTest, VerdictOnlyOnceTheWindowIsFull) {
  const struct {
    int window;
    int valid, invalid;
    bool ban;
  } cases[] = {
      {10, 4, 6, true}, {10, 5, 5, false}, {10, 0, 9, false}, {0, 4, 6, true}, {1, 0, 2, true}};
  for (const auto& c : cases) {
    // The verdict checked is the return value of the last Record call.
    SpamGuard guard(c.window, 0.5);
    bool verdict = false;
    for (int i = 0; i < c.valid; ++i) verdict = guard.Record(true);
    for (int i = 0; i < c.invalid; ++i) verdict = guard.Record(false);
    EXPECT_EQ(verdict, c.ban) << c.window << ": " << c.valid << "/" << c.invalid;
  }
}

TEST(PayoutMismatchTest, OnlyAValidOtherAddressIsAMismatch) {
  const coin::CoinDef& btc = coin::Get("btc");
  const std::string configured = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
  const std::string other = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
  // The text before the dot is read as an address. It counts as a mismatch only when it is valid
  // for the coin and differs from the configured address.
  EXPECT_EQ(PayoutMismatch(&btc, configured, other + ".rig1"), other);
  EXPECT_EQ(PayoutMismatch(&btc, configured, other), other);
  EXPECT_FALSE(PayoutMismatch(&btc, configured, configured + ".rig1"));
  EXPECT_FALSE(PayoutMismatch(&btc, configured, "rig1"));
  EXPECT_FALSE(PayoutMismatch(&btc, configured, ".rig1"));
  // No mismatch is reported without a configured address or without a coin definition.
  EXPECT_FALSE(PayoutMismatch(&btc, "", other));
  EXPECT_FALSE(PayoutMismatch(nullptr, configured, other));
}

}  // namespace
}  // namespace orefold::stratum
