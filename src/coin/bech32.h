// Bech32 (BIP173) and Bech32m (BIP350) decoding of SegWit addresses.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

// Decodes a SegWit address of the human-readable part `hrp` and returns its witness program.
// The whole address is lower-cased first, so upper- and mixed-case input is accepted. The checksum
// is checked as Bech32 when the witness version (first data value) is 0 and as Bech32m otherwise.
// The witness version itself is not returned: it is the character after the separator. Program
// length and padding bits are not checked here; address rules judge the program.
Result<util::Bytes> Bech32Decode(std::string_view hrp, std::string_view address);

enum class Bech32Variant { kBech32, kBech32m };

// True when `values` (5-bit data values, checksum included) carry a valid checksum of the given
// variant for the lower-case `hrp`.
bool Bech32VerifyChecksum(std::string_view hrp, std::span<const std::uint8_t> values,
                          Bech32Variant variant);

}  // namespace orefold::coin
