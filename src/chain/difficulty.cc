#include "chain/difficulty.h"

#include <cmath>
#include <cstdint>

#include "util/hex.h"

namespace orefold::chain {
namespace {

namespace mp = boost::multiprecision;

// Wide enough for kDiff1Target shifted left by kQuotientShift.
using Uint320 =
    mp::number<mp::cpp_int_backend<320, 320, mp::unsigned_magnitude, mp::unchecked, void>>;

// With the dividend scaled by 2^96 the quotient of any nonzero 256-bit divisor
// has at least 64 bits, more than a double's 53 plus rounding bits.
constexpr int kQuotientShift = 96;
constexpr unsigned kMantissaBits = 53;

// Rounds quotient + (remainder != 0 ? a fraction : 0) to 53 bits, ties to
// even, and returns it scaled by 2^-shift.
double RoundToDouble(const Uint320& quotient, bool inexact, int shift) {
  const unsigned bits = static_cast<unsigned>(mp::msb(quotient)) + 1;
  const unsigned dropped = bits - kMantissaBits;  // >= 11 here
  std::uint64_t mantissa = static_cast<std::uint64_t>(quotient >> dropped);
  const Uint320 rest = quotient & ((Uint320(1) << dropped) - 1);
  const Uint320 half = Uint320(1) << (dropped - 1);
  const bool round_up = rest > half || (rest == half && (inexact || (mantissa & 1) != 0));
  if (round_up) ++mantissa;  // may reach 2^53, which is still exact
  return std::ldexp(static_cast<double>(mantissa), static_cast<int>(dropped) - shift);
}

}  // namespace

double ShareDifficulty(const Uint256& hash_value) {
  if (hash_value == 0) return kZeroHashDifficulty;
  const Uint320 dividend = Uint320(kDiff1Target) << kQuotientShift;
  const Uint320 divisor(hash_value);
  const Uint320 quotient = dividend / divisor;
  const bool inexact = quotient * divisor != dividend;
  return RoundToDouble(quotient, inexact, kQuotientShift);
}

BigInt CompactToBig(std::string_view nbits_hex) {
  auto bytes = util::HexDecode(nbits_hex);
  if (!bytes || bytes->size() != 4) return 0;
  const std::uint32_t compact = (std::uint32_t{(*bytes)[0]} << 24) |
                                (std::uint32_t{(*bytes)[1]} << 16) |
                                (std::uint32_t{(*bytes)[2]} << 8) | std::uint32_t{(*bytes)[3]};
  const unsigned exponent = compact >> 24;
  BigInt value = compact & 0x007fffff;
  if (exponent > 3) {
    value <<= 8 * (exponent - 3);
  } else {
    value >>= 8 * (3 - exponent);
  }
  if ((compact & 0x00800000) != 0 && value != 0) value = -value;
  return value;
}

bool MeetsTarget(const Uint256& hash_value, const BigInt& target) {
  return BigInt(hash_value) <= target;
}

}  // namespace orefold::chain
