/*
 * Guards the network figures and the solo tip under one mutex. The node refresh, the pool jobs and
 * the template fetches write through separate setters, and Get returns a copy of all three figures
 * taken under one hold.
 */
#include "modes/chain_figures.h"

#include "modes/network_diff.h"

namespace orefold::modes {

NetworkFigures ChainFigures::Get() const {
  std::lock_guard lock(mu_);
  return figures_;
}

void ChainFigures::SetFromNode(std::optional<double> difficulty, std::optional<double> hashrate,
                               std::int64_t blocks) {
  std::lock_guard lock(mu_);
  // The height is always overwritten from the node's block count, while a missing difficulty or
  // hash rate keeps its old value.
  figures_.height = blocks;
  if (difficulty) figures_.difficulty = *difficulty;
  if (hashrate) figures_.hashrate = *hashrate;
}

void ChainFigures::SetDifficultyFromBits(std::string_view bits_hex) {
  // The bits are parsed before the lock is taken, so text that does not parse returns without ever
  // locking.
  const auto difficulty = NetworkDiffFromNBits(bits_hex);
  if (!difficulty) return;
  std::lock_guard lock(mu_);
  figures_.difficulty = *difficulty;
}

std::int64_t ChainFigures::CountPoolBlock() {
  std::lock_guard lock(mu_);
  // This returns the height after the increment, so the caller sees the same number that Get would
  // show.
  return ++figures_.height;
}

bool ChainFigures::TakeNewTip(const std::string& previous_block_hash,
                              std::int64_t template_height) {
  std::lock_guard lock(mu_);
  // With a hash, a template is new if its hash differs and its height is not lower. For example,
  // from tip A at 800000, hash B at 799999 is refused as an older fetch. Without a hash, a
  // template is new only if its height is strictly higher.
  const bool same_tip = previous_block_hash.empty()
                            ? template_height <= tip_height_  // no hash to tell tips apart
                            : previous_block_hash == tip_hash_;
  if (same_tip || template_height < tip_height_) return false;
  tip_hash_ = previous_block_hash;
  tip_height_ = template_height;
  figures_.height = template_height;
  return true;
}

void ChainFigures::ForgetTip() {
  std::lock_guard lock(mu_);
  // After this, any template whose hash is non-empty is taken, and one without a hash is taken at
  // any height above 0.
  tip_hash_.clear();
  tip_height_ = 0;
}

}  // namespace orefold::modes
