// The 80-byte block header a miner hashed, rebuilt from a job's header fields
// and the fields of its share. Pure functions: safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "chain/hash.h"
#include "util/error.h"

namespace orefold::chain {

using BlockHeader = std::array<std::uint8_t, 80>;

// The header fields a job fixes, decoded once from its hex.
struct HeaderFields {
  std::uint32_t version = 0;
  Hash256 prev_hash{};  // internal byte order, as in the header
  std::uint32_t nbits = 0;
};

// A big-endian 4-byte hex field (ntime, nonce, version, nbits). Errors:
// "invalid <name> hex: %w", "invalid <name> length: got %d bytes, want 4".
Result<std::uint32_t> ReadHexWord(std::string_view hex, std::string_view name);

// Version (with the rolled bits: v XOR (mask AND bits) when bits decode to 4
// bytes and the mask is not 0; malformed bits are ignored), previous hash,
// merkle root, ntime, nbits, nonce. Errors, checked in this order: "invalid
// ntime hex: %w", "invalid ntime length: got %d bytes, want 4", "invalid nonce
// hex: %w", "invalid nonce length: got %d bytes, want 4".
Result<BlockHeader> BuildBlockHeader(const HeaderFields& fields, const Hash256& merkle_root,
                                     std::string_view ntime, std::string_view nonce,
                                     std::uint32_t version_mask, std::string_view version_bits);

}  // namespace orefold::chain
