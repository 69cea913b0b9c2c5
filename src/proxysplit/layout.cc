// Joint layout, job folding and the pool's extranonce2 of a share.
#include "proxysplit/layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/hex.h"

namespace orefold::proxysplit {

std::uint32_t ParseVersionMask(std::string_view mask) {
  return util::HexUint32(mask).value_or(0);
}

Result<SplitLayout> JointLayout(int en2_size_a, int en2_size_b, std::string_view mask_a,
                                std::string_view mask_b) {
  const int joint = std::min(en2_size_a, en2_size_b);
  if (joint < 1) {
    return Fail(fmt::format("pool {} offers no extranonce2 space",
                            en2_size_a < 1 ? kLabels[0] : kLabels[1]));
  }
  // Five bytes leave a 2-byte prefix and 3 bytes to roll; below that the
  // miners share the whole space.
  const int prefix = joint >= 5 ? std::min(joint - 3, 2) : 0;
  // The version mask keeps only the bits both pools allow, so a mask that fails to parse from
  // either pool makes it 0.
  return SplitLayout{prefix, std::max(joint - prefix, 1),
                     ParseVersionMask(mask_a) & ParseVersionMask(mask_b)};
}

Result<SplitJob> FoldJob(int pool, const upstream::JobParams& job,
                         const PoolConnectionState& state, const SplitLayout& layout) {
  // Padding is the pool's extranonce2 bytes beyond those the miners fill: a pool size of 8 with a
  // 2 + 3 layout gives 3 bytes, so six '0' hex digits go before coinbase 2.
  const int padding = state.extranonce2_size - layout.MinerBytes();
  if (padding < 0) {
    return Fail(fmt::format("pool {} extranonce2 size {} is below the {} bytes miners roll",
                            kLabels[pool], state.extranonce2_size, layout.MinerBytes()));
  }
  SplitJob folded;
  folded.id = fmt::format("{}:{}", kLabels[pool], job.job_id);
  folded.pool = kLabels[pool];
  folded.pool_job = job;
  // The coinbase then reads coinbase 1, extranonce1, the miner's bytes, the zero padding and
  // coinbase 2, which matches the pool's own layout with the zeros as the extranonce2 tail.
  folded.coinbase1 = job.coinbase1 + state.extranonce1;
  folded.coinbase2 = std::string(2 * padding, '0') + job.coinbase2;
  folded.pool_en2_size = state.extranonce2_size;
  folded.difficulty = state.difficulty;
  folded.clean = job.clean_jobs;
  return folded;
}

Result<std::string> PoolExtranonce2(std::string_view extranonce2, int pool_en2_size,
                                    const SplitLayout& layout) {
  const std::size_t full = 2 * static_cast<std::size_t>(pool_en2_size);
  const std::size_t miner = 2 * static_cast<std::size_t>(layout.MinerBytes());
  // The full length is checked first, so when the miner length equals the full length the share
  // passes unchanged. With a pool size of 8 and 5 miner bytes, 10 hex digits get 6 zeros and
  // become 16.
  if (extranonce2.size() == full) return std::string(extranonce2);
  if (extranonce2.size() == miner && miner < full) {
    return std::string(extranonce2) + std::string(full - miner, '0');
  }
  return Fail(fmt::format("extranonce2 of {} hex digits (expected {} or {})", extranonce2.size(),
                          miner, full));
}

}  // namespace orefold::proxysplit
