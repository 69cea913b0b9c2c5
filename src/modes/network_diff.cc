#include "modes/network_diff.h"

#include <limits>

#include "chain/difficulty.h"

namespace orefold::modes {

std::optional<double> NetworkDiffFromNBits(std::string_view bits_hex) {
  if (bits_hex.empty()) return std::nullopt;
  const chain::BigInt target = chain::CompactToBig(bits_hex);
  if (target <= 0) return std::nullopt;
  if (target > chain::BigInt(std::numeric_limits<chain::Uint256>::max())) {
    // Only exponents beyond 32 bytes get here; the quotient is below 2^-32.
    return static_cast<double>(chain::kDiff1Target) / static_cast<double>(target);
  }
  return chain::ShareDifficulty(chain::Uint256(target));
}

}  // namespace orefold::modes
