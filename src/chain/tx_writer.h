// Little helpers that append Bitcoin's serialisation forms (little-endian
// integers, CompactSize lengths) to a byte buffer. Pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "util/hex.h"

namespace orefold::chain {

void AppendLE32(std::uint32_t value, util::Bytes& out);
void AppendLE64(std::uint64_t value, util::Bytes& out);
// One byte below 253; then 0xfd + 2 bytes, 0xfe + 4 bytes, 0xff + 8 bytes.
void AppendCompactSize(std::uint64_t size, util::Bytes& out);
// CompactSize length followed by the bytes.
void AppendVarBytes(std::span<const std::uint8_t> bytes, util::Bytes& out);
void AppendBytes(std::span<const std::uint8_t> bytes, util::Bytes& out);

}  // namespace orefold::chain
