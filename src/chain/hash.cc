/*
 * Converts 32-byte hashes between internal byte order and the hex text forms, each function
 * building on the one before. HashFromHex checks the length and decodes, HashFromDisplayHex
 * reverses that result, and StratumPrevHash then swaps the bytes inside each 4-byte word. For
 * internal bytes b0..b31, StratumPrevHash writes b3 b2 b1 b0 b7 b6 b5 b4 and so on.
 */
#include "chain/hash.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/hex.h"

namespace orefold::chain {

Result<Hash256> HashFromHex(std::string_view internal_hex) {
  // The length is checked before decoding, so a successful decode always fills all 32 bytes of the
  // hash below.
  if (internal_hex.size() != 64) {
    return Fail(fmt::format("hash must be 64 hex digits, got {}", internal_hex.size()));
  }
  auto bytes = util::HexDecode(internal_hex);
  if (!bytes) return Fail("hash", bytes.error());
  Hash256 hash{};
  std::ranges::copy(*bytes, hash.begin());
  return hash;
}

std::string HashToHex(const Hash256& hash) {
  return util::HexEncode(hash);
}

Result<Hash256> HashFromDisplayHex(std::string_view display_hex) {
  auto hash = HashFromHex(display_hex);
  if (hash) std::ranges::reverse(*hash);
  return hash;
}

std::string HashToDisplayHex(const Hash256& hash) {
  Hash256 reversed = hash;
  std::ranges::reverse(reversed);
  return util::HexEncode(reversed);
}

Result<std::string> StratumPrevHash(std::string_view display_hex) {
  auto hash = HashFromDisplayHex(display_hex);
  if (!hash) return Fail("previous hash", hash.error());
  for (auto word = hash->begin(); word != hash->end(); word += 4) std::reverse(word, word + 4);
  return HashToHex(*hash);
}

}  // namespace orefold::chain
