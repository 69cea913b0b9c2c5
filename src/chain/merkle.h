// Merkle branches and roots in the Stratum arrangement, where the coinbase transaction sits at
// index 0 and is left out of the branch list: hashing the coinbase hash with each branch in turn
// gives the block's merkle root. Every hash here is in internal byte order (see chain/hash.h).
//
// Pure functions, safe to call from any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "chain/hash.h"
#include "util/error.h"

namespace orefold::chain {

// The branch list for a block whose transactions after the coinbase have the ids `txids`
// (internal byte order, template order). An empty list gives no branches. An odd-sized level pairs
// its last hash with itself, as Bitcoin's merkle tree does.
std::vector<Hash256> MerkleBranchesForStratum(std::span<const Hash256> txids);

// root = coinbase_hash; for each branch in order: root = DoubleSHA256(root || branch).
Hash256 ComputeMerkleRoot(const Hash256& coinbase_hash, std::span<const Hash256> branches);

// The same with branches as internal-order hex texts (the form of Stratum jobs). Fails when a
// branch is not exactly 64 hex digits.
Result<Hash256> ComputeMerkleRoot(const Hash256& coinbase_hash,
                                  std::span<const std::string> branches_hex);

}  // namespace orefold::chain
