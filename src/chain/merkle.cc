/*
 * Builds Stratum merkle branches from transaction ids and folds a coinbase hash through a branch
 * list into a root. The branch builder works on each tree level with its first entry removed,
 * because that entry lies on the coinbase's path and is not known yet. The two root functions
 * rebuild that path by hashing the running value as the left half with each branch in turn.
 */
#include "chain/merkle.h"

#include <algorithm>
#include <array>

namespace orefold::chain {
namespace {

Hash256 HashPair(const Hash256& left, const Hash256& right) {
  std::array<std::uint8_t, 64> joined;
  std::ranges::copy(left, joined.begin());
  std::ranges::copy(right, joined.begin() + 32);
  return DoubleSHA256(joined);
}

// The next tree level above `level`, leaving out level[0] (the coinbase's path, which the
// branches describe).
std::vector<Hash256> NextLevelWithoutFirst(std::span<const Hash256> level) {
  std::vector<Hash256> next;
  next.reserve(level.size() / 2);
  // Pairs start at index 1 because the dropped entry would pair with level[0]. With txids T1,T2,T3
  // the full level is C,T1,T2,T3: T1 becomes a branch and this loop hashes (T2,T3). With T1,T2 the
  // last entry pairs with itself, giving (T2,T2).
  for (std::size_t i = 1; i < level.size(); i += 2) {
    const Hash256& right = i + 1 < level.size() ? level[i + 1] : level[i];
    next.push_back(HashPair(level[i], right));
  }
  return next;
}

}  // namespace

std::vector<Hash256> MerkleBranchesForStratum(std::span<const Hash256> txids) {
  std::vector<Hash256> branches;
  std::vector<Hash256> level(txids.begin(), txids.end());
  while (!level.empty()) {
    branches.push_back(level.front());
    // A single remaining hash is the last branch. An empty txid list gives no branches, so the
    // root is the coinbase hash itself.
    if (level.size() == 1) break;
    level = NextLevelWithoutFirst(level);
  }
  return branches;
}

Hash256 ComputeMerkleRoot(const Hash256& coinbase_hash, std::span<const Hash256> branches) {
  Hash256 root = coinbase_hash;
  for (const Hash256& branch : branches) root = HashPair(root, branch);
  return root;
}

Result<Hash256> ComputeMerkleRoot(const Hash256& coinbase_hash,
                                  std::span<const std::string> branches_hex) {
  Hash256 root = coinbase_hash;
  // The first branch that fails to parse stops the fold, and its error is returned.
  for (const std::string& hex : branches_hex) {
    auto branch = HashFromHex(hex);
    if (!branch) return Fail("merkle branch", branch.error());
    root = HashPair(root, *branch);
  }
  return root;
}

}  // namespace orefold::chain
