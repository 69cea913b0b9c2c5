// The 32-character set shared by Bech32 and CashAddr, and conversion between bit-group sizes.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

// The 5-bit values of the characters of `text` ("q" is 0, "p" 1, ...). Lower case only: callers
// lower-case the text first. A character outside the set fails with
// "invalid <encoding> character: %c".
Result<util::Bytes> Base32Values(std::string_view text, std::string_view encoding);

// The BCH-code checksum that Bech32 (30 bits) and CashAddr (40 bits) share: each 5-bit value is
// shifted into `checksum`, and the `generator` entries picked by the 5 bits shifted out are XORed
// in. Returns the checksum after the last value.
std::uint64_t Base32Polymod(std::span<const std::uint8_t> values, std::uint64_t checksum,
                            int checksum_bits, std::span<const std::uint64_t, 5> generator);

// Regroups `values` of `from_bits` bits each into groups of `to_bits` bits, most significant bits
// first. With `pad`, leftover bits are zero-filled into one last group; without it they are
// dropped unchecked. A value with bits at or above `from_bits` fails with "invalid value: %d".
Result<util::Bytes> ConvertBits(std::span<const std::uint8_t> values, int from_bits, int to_bits,
                                bool pad);

}  // namespace orefold::coin
