// The 80-byte block header a miner hashed, rebuilt from a job and the fields
// of its share. Pure functions: safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "node/hash.h"
#include "stratum/job.h"
#include "util/error.h"

namespace orefold::stratum {

using BlockHeader = std::array<std::uint8_t, 80>;

// Version (with the rolled bits: v XOR (mask AND bits) when bits decode to 4
// bytes and the mask is not 0; malformed bits are ignored), previous hash,
// merkle root, ntime, nbits, nonce. Reads the job's decoded fields
// (job.binary). Errors, checked in this order: "invalid ntime hex: %w",
// "invalid ntime length: got %d bytes, want 4", "invalid nonce hex: %w",
// "invalid nonce length: got %d bytes, want 4", then the job's own decoding
// error (job.binary.error) if it has one.
// A big-endian 4-byte hex field (ntime, nonce, version, nbits). Errors:
// "invalid <name> hex: %w", "invalid <name> length: got %d bytes, want 4".
Result<std::uint32_t> ReadHexWord(std::string_view hex, std::string_view name);

Result<BlockHeader> BuildBlockHeader(const Job& job, const node::Hash256& merkle_root,
                                     std::string_view ntime, std::string_view nonce,
                                     std::uint32_t version_mask, std::string_view version_bits);

}  // namespace orefold::stratum
