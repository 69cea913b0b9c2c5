// The joint layout of two pools and the folding of their jobs: a miner's
// coinbase built from the folded job must be byte for byte the coinbase the
// pool builds from the share's extranonce2.
#include <gtest/gtest.h>

#include "proxysplit/layout.h"

namespace orefold::proxysplit {
namespace {

upstream::JobParams PoolJob() {
  upstream::JobParams job;
  job.job_id = "1f";
  job.coinbase1 = "aa01";
  job.coinbase2 = "bb02";
  job.clean_jobs = true;
  return job;
}

// Each case gives the two pools' extranonce2 sizes and the expected split. In every row prefix
// plus virtual size equals the smaller pool's size. For example, 8 and 6 give 2 + 4 = 6, and 5 and
// 5 give 2 + 3 = 5. Which pool is smaller does not matter: 8/4 and 4/8 give the same split.
TEST(JointLayoutTest, TheSmallerPoolDecides) {
  struct Case {
    int en2_a, en2_b;
    int prefix, virtual_en2;
  };
  const Case cases[] = {{8, 4, 0, 4}, {8, 6, 2, 4}, {4, 8, 0, 4}, {5, 5, 2, 3}, {1, 8, 0, 1}};
  for (const Case& c : cases) {
    const auto layout = JointLayout(c.en2_a, c.en2_b, "", "");
    ASSERT_TRUE(layout) << c.en2_a << "/" << c.en2_b;
    EXPECT_EQ(layout->prefix_size, c.prefix) << c.en2_a << "/" << c.en2_b;
    EXPECT_EQ(layout->virtual_en2_size, c.virtual_en2) << c.en2_a << "/" << c.en2_b;
  }
  // A pool with zero extranonce2 bytes is an error, not a layout with nothing to roll.
  EXPECT_EQ(JointLayout(0, 8, "", "").error().Message(), "pool A offers no extranonce2 space");
}

TEST(JointLayoutTest, MinersRollOnlyBitsBothPoolsGranted) {
  struct Case {
    std::string a, b;
    std::uint32_t joint;
  };
  // The joint mask is the bitwise AND of both hex masks. For example, 1fffe000 & 00ffff00 =
  // 00ffe000. Upper-case hex is accepted. An empty mask, one with six digits or one with a non-hex
  // digit yields 0, so miners roll no version bits.
  const Case cases[] = {{"1fffe000", "1fffe000", 0x1fffe000},
                        {"1fffe000", "00ffff00", 0x00ffe000},
                        {"1FFFE000", "1fffe000", 0x1fffe000},
                        {"", "1fffe000", 0},
                        {"1fffe0", "1fffe000", 0},
                        {"1fffe00g", "1fffe000", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(JointLayout(8, 8, c.a, c.b)->version_mask, c.joint) << c.a << " & " << c.b;
  }
}

TEST(FoldJobTest, FoldedCoinbaseMatchesThePoolsCoinbase) {
  struct Case {
    int pool_en2, other_en2;
    std::string padding;
  };
  // The padding is the pool's extranonce2 bytes beyond what miners roll. With 8 and 4, miners roll
  // 4, so 4 zero bytes (eight hex zeros) go before the pool's coinbase2. When the pool is the
  // smaller one, nothing is padded.
  const Case cases[] = {{8, 4, "00000000"}, {4, 8, ""}, {8, 6, "0000"}, {6, 8, ""}};
  for (const Case& c : cases) {
    const SplitLayout layout = *JointLayout(c.pool_en2, c.other_en2, "", "");
    // The extranonce1 is "c0ffee01", the pool's own extranonce2 size is given, and the difficulty
    // is 16. The difficulty is checked to pass through unchanged.
    const PoolConnectionState state{"c0ffee01", c.pool_en2, 16};
    const auto folded = FoldJob(1, PoolJob(), state, layout);
    ASSERT_TRUE(folded) << folded.error().Message();
    EXPECT_EQ(folded->id, "B:1f");
    EXPECT_EQ(folded->coinbase2, c.padding + "bb02");
    EXPECT_EQ(folded->difficulty, 16);
    // Two hex digits per byte the miner rolls, all '7'.
    const std::string miner_en2(2 * layout.MinerBytes(), '7');
    const auto pool_en2 = PoolExtranonce2(miner_en2, c.pool_en2, layout);
    ASSERT_TRUE(pool_en2) << pool_en2.error().Message();
    // The miner's coinbase and the pool's coinbase must be byte-identical. So the folded coinbase1
    // must carry the pool's extranonce1, and the zero padding ends up after the miner's bytes.
    EXPECT_EQ(folded->coinbase1 + miner_en2 + folded->coinbase2,
              "aa01c0ffee01" + *pool_en2 + "bb02");
    // An extranonce2 already at the pool's full size is passed through unchanged.
    EXPECT_EQ(PoolExtranonce2(*pool_en2, c.pool_en2, layout), *pool_en2) << "already full";
  }
}

TEST(FoldJobTest, APoolThatShrankItsExtranonceCannotBeServed) {
  const SplitLayout layout = *JointLayout(8, 6, "", "");  // miners roll 6 bytes
  // The connection state reports 4 extranonce2 bytes, fewer than the 6 the layout has miners roll,
  // so folding fails.
  const auto folded = FoldJob(0, PoolJob(), {"00", 4, 1}, layout);
  ASSERT_FALSE(folded);
  EXPECT_EQ(folded.error().Message(), "pool A extranonce2 size 4 is below the 6 bytes miners roll");
}

TEST(FoldJobTest, AShareWithAnotherExtranonceSizeIsRefused) {
  const SplitLayout layout = *JointLayout(8, 6, "", "");
  // These are 0, 1, 5 and 9 bytes. None is the 6 bytes miners roll or the 8 bytes the pool takes,
  // so each is refused.
  for (const std::string en2 : {"", "00", "0000000000", "000000000000000000"}) {
    EXPECT_FALSE(PoolExtranonce2(en2, 8, layout)) << en2;
  }
}

}  // namespace
}  // namespace orefold::proxysplit
