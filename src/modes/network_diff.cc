#include "modes/network_diff.h"

#include <limits>

#include "stratum/difficulty.h"

namespace orefold::modes {

std::optional<double> NetworkDiffFromNBits(std::string_view bits_hex) {
  if (bits_hex.empty()) return std::nullopt;
  const stratum::BigInt target = stratum::CompactToBig(bits_hex);
  if (target <= 0) return std::nullopt;
  if (target > stratum::BigInt(std::numeric_limits<node::Uint256>::max())) {
    // Only exponents beyond 32 bytes get here; the quotient is below 2^-32.
    return static_cast<double>(node::kDiff1Target) / static_cast<double>(target);
  }
  return stratum::ShareDifficulty(node::Uint256(target));
}

}  // namespace orefold::modes
