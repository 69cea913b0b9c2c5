// Share difficulty and compact targets. A share's difficulty is the
// difficulty-1 target (2^224 - 1) divided by its header hash read as a 256-bit
// number, computed exactly and rounded to the nearest double. Pure functions:
// safe from any thread.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <string_view>

#include "chain/hash.h"
#include "chain/target.h"

namespace orefold::chain {

using BigInt = boost::multiprecision::cpp_int;

// What a zero hash is worth (its difficulty would be infinite).
inline constexpr double kZeroHashDifficulty = 1e18;

// kDiff1Target / hash_value, correctly rounded; kZeroHashDifficulty for 0.
double ShareDifficulty(const Uint256& hash_value);

// The target encoded by compact bits (8 hex digits): mantissa 0x7fffff times
// 256^(exponent - 3), negative when the sign bit 0x00800000 is set and the
// value is not 0. Anything that does not decode to exactly 4 bytes gives 0.
// 1d00ffff -> 0xffff * 256^26.
BigInt CompactToBig(std::string_view nbits_hex);

// True when the hash value is at or below the target (a block).
bool MeetsTarget(const Uint256& hash_value, const BigInt& target);

}  // namespace orefold::chain
