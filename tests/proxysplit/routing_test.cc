// Jobs of both pools reach the miners folded and named by pool; shares go
// back to the pool whose job they are on; the split holds whatever the
// pools' job rates.
#include "proxysplit/split_fixture.h"

namespace orefold::proxysplit {
namespace {

int Accepted(const nlohmann::json& stats) { return stats["accepted"].get<int>(); }

TEST_F(SplitFixture, SharesGoToThePoolWhoseJobTheyAreOnUnderItsWorker) {
  // Different extranonce2 sizes: pool A's jobs carry zero padding, B's none.
  testing::FakePoolOptions a;
  a.extranonce2_size = 8;
  testing::FakePoolOptions b;
  b.extranonce2_size = 6;
  StartAll(50, a, b);
  EXPECT_EQ(router_->ActivePool(), "A");
  EXPECT_TRUE(LastJobOf(0).broadcast);
  EXPECT_FALSE(LastJobOf(1).broadcast);  // registered for routing, not sent to miners
  EXPECT_EQ(LastJobOf(0).coinbase2, "0000" + LastJobOf(0).pool_job.coinbase2);

  const SplitJob first_b = LastJobOf(1);
  for (int i = 0; i < 20; ++i) NotifyAndWait(0, /*clean=*/false);  // A's jobs do not evict B's

  struct Case {
    std::string name;
    SplitShare share;
    bool accepted;
    std::string reason;
  };
  SplitShare full_en2 = ShareOn(LastJobOf(0), 3);
  full_en2.extranonce2 = std::string(16, '3');
  SplitShare short_en2 = ShareOn(LastJobOf(1), 4);
  short_en2.extranonce2 = "00";
  SplitShare unknown = ShareOn(LastJobOf(1), 5);
  unknown.job_id = "B:nope";
  const Case cases[] = {
      {"active pool's job", ShareOn(LastJobOf(0), 1), true, ""},
      {"standby pool's job", ShareOn(LastJobOf(1), 1), true, ""},
      {"standby pool's older job", ShareOn(first_b, 2), true, ""},
      {"pool's full extranonce2", full_en2, true, ""},
      {"extranonce2 of another size", short_en2, false, "bad extranonce2: "},
      {"job not held", unknown, false, "stale job"},
  };
  for (const Case& c : cases) {
    const upstream::SubmitVerdict verdict = router_->SubmitShare(c.share);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.name << ": " << verdict.reason;
    EXPECT_TRUE(verdict.reason.starts_with(c.reason)) << c.name << ": " << verdict.reason;
  }
  for (int pool : {0, 1}) {
    const auto stats = Stats(pool);
    EXPECT_EQ(Accepted(stats), 2) << kLabels[pool];
    EXPECT_EQ(stats["rejected"], 0) << stats["last_reject"];
    EXPECT_EQ(stats["by_worker"].size(), 1) << stats["by_worker"].dump();
  }
  const RouterStatus status = router_->GetStatus();
  EXPECT_EQ(status.pools[0].shares_fwd, 2);
  EXPECT_EQ(status.pools[1].shares_fwd, 2);
}

TEST_F(SplitFixture, SplitHoldsWhenOnePoolSendsJobsFarMoreOften) {
  StartAll(70);
  constexpr int kRounds = 80;
  for (int round = 0; round < kRounds; ++round) {
    const upstream::SubmitVerdict verdict = router_->SubmitShare(ShareOn(LastBroadcast(), round));
    ASSERT_TRUE(verdict.accepted) << verdict.reason;
    NotifyAndWait(round % 4 == 0 ? 0 : 1);  // B sends three jobs for each of A's
  }
  const double on_a = Accepted(Stats(0));
  const double on_b = Accepted(Stats(1));
  EXPECT_EQ(on_a + on_b, kRounds);
  EXPECT_NEAR(100 * on_a / kRounds, 70, 4);
  EXPECT_NEAR(router_->GetStatus().measured_percent_a, 70, 4);
}

TEST_F(SplitFixture, AShareIsJudgedAtTheDifficultyOfItsJob) {
  StartAll(100);
  Control(1, {{"cmd", "set_difficulty"}, {"difficulty", 0.5}});
  const SplitJob before = NotifyAndWait(1);
  Control(1, {{"cmd", "set_difficulty"}, {"difficulty", 2}});
  const SplitJob after = NotifyAndWait(1);
  EXPECT_EQ(before.difficulty, 0.5);
  EXPECT_EQ(after.difficulty, 2);
  EXPECT_EQ(router_->JobDifficulty(before.id), 0.5);
  EXPECT_EQ(router_->JobDifficulty(after.id), 2);
  EXPECT_EQ(router_->JobDifficulty(LastJobOf(0).id), 0);
  EXPECT_EQ(router_->JobDifficulty("B:nope"), std::nullopt);
  // Pool B is standby: its difficulty is not the miners' until they move there.
  for (const auto& [label, difficulty] : ActivePools()) EXPECT_EQ(label, "A");
}

}  // namespace
}  // namespace orefold::proxysplit
