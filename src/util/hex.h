// Hex text. Everything we write is lower case; what we read may be either case.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace orefold::util {

using Bytes = std::vector<std::uint8_t>;

std::string HexEncode(std::span<const std::uint8_t> bytes);
std::string HexEncode(std::string_view bytes);

// Fails on an odd length or a character outside [0-9a-fA-F].
Result<Bytes> HexDecode(std::string_view hex);

// Exactly 8 hex digits read as a big-endian number (a version mask); none otherwise.
std::optional<std::uint32_t> HexUint32(std::string_view hex);

}  // namespace orefold::util
