/*
 * Appends little-endian integers and length-prefixed byte runs to a buffer, all through one
 * byte-shifting loop. AppendVarBytes is AppendCompactSize followed by AppendBytes.
 */
#include "chain/tx_writer.h"

namespace orefold::chain {
namespace {

// Writes the low `size` bytes, least significant first; any higher bytes are dropped.
void AppendLE(std::uint64_t value, int size, util::Bytes& out) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void AppendLE32(std::uint32_t value, util::Bytes& out) {
  AppendLE(value, 4, out);
}

void AppendLE64(std::uint64_t value, util::Bytes& out) {
  AppendLE(value, 8, out);
}

void AppendCompactSize(std::uint64_t size, util::Bytes& out) {
  // Example: 300 (0x012c) is written as fd 2c 01, and 253 already needs the fd form, fd fd 00.
  if (size < 253) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size <= 0xffff) {
    out.push_back(0xfd);
    AppendLE(size, 2, out);
  } else if (size <= 0xffffffff) {
    out.push_back(0xfe);
    AppendLE(size, 4, out);
  } else {
    out.push_back(0xff);
    AppendLE(size, 8, out);
  }
}

// An empty span writes the single byte 00.
void AppendVarBytes(std::span<const std::uint8_t> bytes, util::Bytes& out) {
  AppendCompactSize(bytes.size(), out);
  AppendBytes(bytes, out);
}

void AppendBytes(std::span<const std::uint8_t> bytes, util::Bytes& out) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace orefold::chain
