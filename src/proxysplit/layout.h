// The joint extranonce layout of two pools and the folding of each pool's
// job into it. Local miners see one extranonce2 of `virtual_en2_size` bytes
// behind a per-miner prefix; the pool's extranonce1 moves into coinbase 1 and
// zero bytes fill the rest of the pool's (possibly larger) extranonce2, so
// one set of miners can work on the jobs of either pool.
// Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "proxysplit/split_job.h"
#include "util/error.h"

namespace orefold::proxysplit {

struct SplitLayout {
  int prefix_size = 0;       // per-miner prefix bytes (0 or 2)
  int virtual_en2_size = 0;  // extranonce2 bytes each miner rolls
  std::uint32_t version_mask = 0;  // bits both pools allow miners to roll

  int MinerBytes() const { return prefix_size + virtual_en2_size; }
};

// 8 hex digits as a big-endian value; 0 for anything else (empty, bad hex,
// another length), so a pool that granted no rolling masks out every bit.
std::uint32_t ParseVersionMask(std::string_view mask);

// The layout both pools can serve: the smaller extranonce2 decides.
// Error when either pool leaves no extranonce2 byte at all.
Result<SplitLayout> JointLayout(int en2_size_a, int en2_size_b, std::string_view mask_a,
                                std::string_view mask_b);

struct PoolConnectionState {
  std::string extranonce1;
  int extranonce2_size = 0;
  double difficulty = 0;
};

// Folds `job` of pool `pool` (0 or 1). Error when the pool's extranonce2
// became smaller than what the miners roll (after a redial or
// set_extranonce): such a job cannot be served without bad shares.
Result<SplitJob> FoldJob(int pool, const upstream::JobParams& job,
                         const PoolConnectionState& state, const SplitLayout& layout);

// The extranonce2 the pool expects for a share: `extranonce2` as given when
// it already has the pool's full size, or the miner's bytes padded with the
// zeros the folded coinbase 2 carries. Error for any other length.
Result<std::string> PoolExtranonce2(std::string_view extranonce2, int pool_en2_size,
                                    const SplitLayout& layout);

}  // namespace orefold::proxysplit
