// Dotted-quad IPv4 text ("192.0.2.7"): four parts of one to three decimal
// digits, each at most 255, and nothing else (no sign, port, path or name).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orefold::util {

using IPv4Quad = std::array<std::uint8_t, 4>;

// The four parts, or nothing when `text` is not dotted-quad IPv4.
std::optional<IPv4Quad> ParseIPv4Text(std::string_view text);

bool IsIPv4Text(std::string_view text);

}  // namespace orefold::util
