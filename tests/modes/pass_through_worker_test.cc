/*
 * Checks how PassThroughWorkerName forms the upstream worker. The miner name is trimmed and kept
 * if it equals the account or starts with "account."; otherwise "account." is put in front. A
 * blank name becomes "account.0", and with no account configured the miner's text passes through
 * untouched.
 */
#include <gtest/gtest.h>

#include "modes/dedicated_pool.h"

namespace orefold::modes {
namespace {

TEST(PassThroughWorkerNameTest, MinersWorkUnderTheConfiguredAccount) {
  const struct {
    const char* configured;
    const char* miner;
    const char* pool_worker;
  } cases[] = {
      {"acct", "rig7", "acct.rig7"},
      {"acct", "acct.rig7", "acct.rig7"},
      {"acct", "acct", "acct"},
      {"acct", "   ", "acct.0"},
      {"acct", "  rig7 \t", "acct.rig7"},
      {"acct", "acct2", "acct.acct2"},  // another account, not a worker of this one
      {"acct", "acct2.rig1", "acct.acct2.rig1"},
      {"", "rig7", "rig7"},
      {"", "  ", "  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PassThroughWorkerName(c.configured, c.miner), c.pool_worker)
        << c.configured << " / " << c.miner;
  }
}

}  // namespace
}  // namespace orefold::modes
