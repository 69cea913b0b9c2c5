// The difficulty-1 target and reading hashes as 256-bit numbers, the arithmetic behind share and
// network difficulty: a hash's difficulty is kDiff1Target divided by the hash's value.
//
// Constants and pure functions, safe to use from any thread.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include "chain/hash.h"

namespace orefold::chain {

using Uint256 = boost::multiprecision::uint256_t;

// 2^224 - 1: eight zero hex digits then 56 "f". This is the full value, not the truncated
// 0x00000000ffff0000... form that compact bits give for difficulty 1.
inline constexpr Uint256 kDiff1Target = (Uint256(1) << 224) - 1;

// The hash read as a 256-bit number the way block hashes compare with targets: its display hex
// read as a big-endian number (equivalently, the internal bytes read little-endian).
Uint256 HashToUint256(const Hash256& hash);

}  // namespace orefold::chain
