/*
 * Reads a 32-byte hash as a little-endian number, so hash[0] is the lowest byte and {0x01, 0, ...}
 * gives 1.
 */
#include "node/target.h"

#include <ranges>

namespace orefold::node {

Uint256 HashToUint256(const Hash256& hash) {
  Uint256 value = 0;
  for (std::uint8_t byte : std::views::reverse(hash)) value = (value << 8) | byte;
  return value;
}

}  // namespace orefold::node
