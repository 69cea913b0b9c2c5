/*
 * Rebuilds the 80-byte header from a job's hex fields and a share's ntime, nonce and version bits.
 * Each 4-byte field is read from hex as a big-endian number and written little-endian into the
 * header. The previous hash is turned back from Stratum word order, and the first field that fails
 * to decode ends the build with its error.
 */
#include "stratum/block_header.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/hex.h"

namespace orefold::stratum {
namespace {

// A big-endian 4-byte hex field, e.g. "invalid ntime hex: ..." on failure.
Result<std::uint32_t> ReadWord(std::string_view hex, std::string_view name) {
  auto bytes = util::HexDecode(hex);
  if (!bytes) return Fail(fmt::format("invalid {} hex", name), bytes.error());
  if (bytes->size() != 4) {
    return Fail(fmt::format("invalid {} length: got {} bytes, want 4", name, bytes->size()));
  }
  // E.g. "1a2b3c4d" decodes to bytes 1a 2b 3c 4d and yields 0x1a2b3c4d.
  return (std::uint32_t{(*bytes)[0]} << 24) | (std::uint32_t{(*bytes)[1]} << 16) |
         (std::uint32_t{(*bytes)[2]} << 8) | std::uint32_t{(*bytes)[3]};
}

void PutLE32(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The Stratum form is internal order with each 4-byte word byte-swapped.
Result<node::Hash256> PrevHashOf(const Job& job) {
  auto hash = node::HashFromHex(job.prev_hash);
  if (!hash) return Fail("invalid job previous hash", hash.error());
  for (std::size_t i = 0; i < hash->size(); i += 4) {
    // Reversing each 4-byte word in place undoes the swap: bytes 00 11 22 33 become 33 22 11 00.
    std::reverse(hash->begin() + i, hash->begin() + i + 4);
  }
  return hash;
}

std::uint32_t RolledVersion(std::uint32_t version, std::uint32_t mask,
                            std::string_view version_bits) {
  // Only bits inside the mask change: version 0x20000000, mask 0x1fffe000 and bits 0x00002000 give
  // 0x20002000. Bits that fail to read leave the version as it was.
  if (mask == 0 || version_bits.empty()) return version;
  auto bits = ReadWord(version_bits, "version bits");
  return bits ? version ^ (mask & *bits) : version;
}

}  // namespace

Result<BlockHeader> BuildBlockHeader(const Job& job, const node::Hash256& merkle_root,
                                     std::string_view ntime, std::string_view nonce,
                                     std::uint32_t version_mask, std::string_view version_bits) {
  // Fields are checked in order ntime, nonce, job version, job nbits, previous hash, and the first
  // failure is returned.
  auto time = ReadWord(ntime, "ntime");
  if (!time) return std::unexpected(time.error());
  auto nonce_word = ReadWord(nonce, "nonce");
  if (!nonce_word) return std::unexpected(nonce_word.error());
  auto version = ReadWord(job.version, "job version");
  if (!version) return std::unexpected(version.error());
  auto bits = ReadWord(job.nbits, "job nbits");
  if (!bits) return std::unexpected(bits.error());
  auto prev = PrevHashOf(job);
  if (!prev) return std::unexpected(prev.error());

  BlockHeader header;
  // Layout: version at 0, previous hash at 4, merkle root at 36, ntime at 68, nbits at 72, nonce
  // at 76, ending at 80.
  PutLE32(RolledVersion(*version, version_mask, version_bits), header.data());
  std::ranges::copy(*prev, header.begin() + 4);
  std::ranges::copy(merkle_root, header.begin() + 36);
  PutLE32(*time, header.data() + 68);
  PutLE32(*bits, header.data() + 72);
  PutLE32(*nonce_word, header.data() + 76);
  return header;
}

}  // namespace orefold::stratum
