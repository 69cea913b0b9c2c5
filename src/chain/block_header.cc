/*
 * Rebuilds the 80-byte header a miner hashed. BuildBlockHeader decodes ntime and nonce with
 * ReadHexWord, applies version rolling, and writes each field at its fixed offset, with 32-bit
 * words little-endian. ReadHexWord reads big-endian hex: exactly eight digits take a fast path,
 * and anything else goes through the hex decoder, whose error text the messages carry.
 */
#include "chain/block_header.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "util/hex.h"

namespace orefold::chain {
namespace {

// Decodes with the hex decoder, whose error text the messages carry.
Result<std::uint32_t> ReadWordSlowly(std::string_view hex, std::string_view name) {
  auto bytes = util::HexDecode(hex);
  if (!bytes) return Fail(fmt::format("invalid {} hex", name), bytes.error());
  if (bytes->size() != 4) {
    return Fail(fmt::format("invalid {} length: got {} bytes, want 4", name, bytes->size()));
  }
  return (std::uint32_t{(*bytes)[0]} << 24) | (std::uint32_t{(*bytes)[1]} << 16) |
         (std::uint32_t{(*bytes)[2]} << 8) | std::uint32_t{(*bytes)[3]};
}

void PutLE32(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t RolledVersion(std::uint32_t version, std::uint32_t mask,
                            std::string_view version_bits) {
  if (mask == 0 || version_bits.empty()) return version;
  // Example: version 0x20000000, mask 0x1fffe000 and bits "00002000" give 0x20002000. Bits that
  // fail to decode leave the version unrolled and raise no error.
  auto bits = ReadHexWord(version_bits, "version bits");
  return bits ? version ^ (mask & *bits) : version;
}

}  // namespace

Result<std::uint32_t> ReadHexWord(std::string_view hex, std::string_view name) {
  if (hex.size() == 8) {  // the usual case, read without allocating
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + 8, value, 16);
    // A non-hex character fails here and falls through to the slow path, which produces the error
    // message.
    if (ec == std::errc() && end == hex.data() + 8) return value;
  }
  return ReadWordSlowly(hex, name);
}

Result<BlockHeader> BuildBlockHeader(const HeaderFields& fields, const Hash256& merkle_root,
                                     std::string_view ntime, std::string_view nonce,
                                     std::uint32_t version_mask, std::string_view version_bits) {
  auto time = ReadHexWord(ntime, "ntime");
  if (!time) return std::unexpected(time.error());
  auto nonce_word = ReadHexWord(nonce, "nonce");
  if (!nonce_word) return std::unexpected(nonce_word.error());

  BlockHeader header;
  // Offsets: version 0, previous hash 4 to 35, merkle root 36 to 67, ntime 68, nbits 72, nonce 76.
  // Both hashes are copied in the internal byte order they already have.
  PutLE32(RolledVersion(fields.version, version_mask, version_bits), header.data());
  std::ranges::copy(fields.prev_hash, header.begin() + 4);
  std::ranges::copy(merkle_root, header.begin() + 36);
  PutLE32(*time, header.data() + 68);
  PutLE32(fields.nbits, header.data() + 72);
  PutLE32(*nonce_word, header.data() + 76);
  return header;
}

}  // namespace orefold::chain
