#include "chain/target.h"

namespace orefold::chain {

Uint256 HashToUint256(const Hash256& hash) {
  Uint256 value;
  // Internal byte order is little-endian: the most significant byte comes last.
  boost::multiprecision::import_bits(value, hash.rbegin(), hash.rend(), 8, true);
  return value;
}

}  // namespace orefold::chain
