// Per-miner prefixes of the pool's extranonce space.
#include "stratum/proxy_layout.h"

#include <gtest/gtest.h>

namespace orefold::stratum {
namespace {

// A fresh pool's two-byte prefixes are the hex of a counter starting at 1. With one-byte prefixes,
// 256 acquisitions fill the space and the 257th fails. A released prefix is the next one handed
// out.
TEST(PrefixPool, CountsUpAndNeverHandsOutAHeldPrefixAfterTheWrap) {
  PrefixPool pool;
  EXPECT_EQ(pool.Acquire(2), "0001");
  EXPECT_EQ(pool.Acquire(2), "0002");

  PrefixPool small;
  for (int i = 1; i <= 256; ++i) ASSERT_TRUE(small.Acquire(1).has_value()) << i;
  EXPECT_FALSE(small.Acquire(1).has_value()) << "every one-byte prefix is held";
  small.Release("05");
  EXPECT_EQ(small.Acquire(1), "05");
}

// A zero-byte prefix is the empty string, so only one holder fits. A second Acquire(0) fails until
// "" is released.
TEST(PrefixPool, WithoutAPrefixOneMinerHoldsTheWholeSpace) {
  PrefixPool pool;
  EXPECT_EQ(pool.Acquire(0), "");
  EXPECT_FALSE(pool.Acquire(0).has_value());
  pool.Release("");
  EXPECT_EQ(pool.Acquire(0), "");
}

}  // namespace
}  // namespace orefold::stratum
