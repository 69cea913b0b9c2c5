/*
 * Checks share difficulty, compact target decoding and the target comparison. Share difficulty is
 * the exact quotient of the diff-1 target by the hash value read as a big-endian number, compared
 * for equality with the nearest double. Any rounding done on the way would therefore show. Compact
 * bits are decoded into a signed BigInt, and MeetsTarget compares a hash value against such a
 * target.
 */
#include "chain/difficulty.h"

#include <gtest/gtest.h>

#include "chain/hash.h"

namespace orefold::chain {
namespace {

// Turns display hex into the hash's integer value. A bad string is reported, then replaced by the
// zero hash so the remaining cases still run.
Uint256 FromDisplayHex(const char* hex) {
  auto hash = HashFromDisplayHex(hex);
  EXPECT_TRUE(hash.has_value()) << hex;
  return HashToUint256(hash.value_or(Hash256{}));
}

TEST(ShareDifficultyTest, ExactQuotientRoundedToNearestDouble) {
  // Expected values: the exact quotient rounded by Python's Fraction-to-float conversion.
  const struct {
    // A hash equal to the diff-1 target, 2^224-1, gives exactly 1. A hash of 2^220-1 gives 16 plus
    // 15/(2^220-1), which rounds to 16.
    const char* hash;
    double difficulty;
  } cases[] = {
      {"00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 1},
      {"000000000fffffffffffffffffffffffffffffffffffffffffffffffffffffff", 16},
      {"d23f0824128b2f330c5c7fd0a6a3a4506513270e269e0d37f2a74de452e6b438", 2.834992484087537e-10},
      {"0000b6f681e74ef5e8e25d940ed904759531985d5d9dc9f81818e811892f902b", 2.1349954444471115e-05},
      {"000000011738f7d93d9c172411e20b8f6b0d549b6f03675a1600a35a099950d8", 0.9168314544174804},
      {"00000000b9263059f28c105d1fb17c2390c192cfd3ac94af0f21ddb66cad4a26", 1.382668864759902},
      {"000000000000009593bd04cf0fd630f1f29d0da9953f48f1a09f76b5a170b338", 28714069.27502783},
      {"0000000000000000000000008becd7b03898d190f9ebdacc0cb1e29c658cda14", 3.374922905601763e+19},
      {"000000000000000000000000000000000000000c2217beaddbc496cb8e81973e", 2.804561642265675e+37},
      {"0000000000000000000000000000000000000000000000000000000000000001", 2.695994666715064e+67},
      // The quotient is exactly the odd 54-bit 14779465197584655: a tie, rounded to even.
      {"0000000000000000000004e022262d243126b2e3dbbf2480fb4800419167b211", 14779465197584656},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShareDifficulty(FromDisplayHex(c.hash)), c.difficulty) << c.hash;
  }
  // The zero hash has no quotient, so it gets the fixed kZeroHashDifficulty instead.
  EXPECT_EQ(ShareDifficulty(0), kZeroHashDifficulty);
}

TEST(CompactToBigTest, DecodesCompactTargets) {
  const struct {
    // Bits are an exponent byte followed by a 3-byte mantissa. For 1d00ffff the exponent is 29, so
    // 0xffff moves left by 8*(29-3)=208 bits. Exponents below 3 shift right instead, so 02123456
    // gives 0x1234. 0x800000 in the mantissa is a sign bit. Text that is not eight hex digits
    // decodes to 0.
    const char* bits;
    BigInt value;
  } cases[] = {
      {"1d00ffff", BigInt(0xffff) << 208},
      {"1D00FFFF", BigInt(0xffff) << 208},
      {"207fffff", BigInt(0x7fffff) << 232},
      {"03123456", BigInt(0x123456)},
      {"02123456", BigInt(0x1234)},
      {"01003456", BigInt(0)},
      {"04923456", -(BigInt(0x123456) << 8)},
      {"04800000", BigInt(0)},  // sign bit on zero stays zero
      {"", BigInt(0)},
      {"1d00ff", BigInt(0)},
      {"zz00ffff", BigInt(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(CompactToBig(c.bits), c.value) << c.bits;
}

// A hash equal to the target meets it and one above does not. A negative target is met by no hash,
// not even zero.
TEST(MeetsTargetTest, EqualIsABlockAndOneMoreIsNot) {
  const BigInt target = CompactToBig("1d00ffff");
  const Uint256 at_target = Uint256(0xffff) << 208;
  EXPECT_TRUE(MeetsTarget(at_target, target));
  EXPECT_FALSE(MeetsTarget(at_target + 1, target));
  EXPECT_FALSE(MeetsTarget(0, CompactToBig("04923456")));
}

}  // namespace
}  // namespace orefold::chain
