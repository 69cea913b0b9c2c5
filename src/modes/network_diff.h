// Network difficulty from a block header's compact bits, written as 8 hex digits.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace orefold::modes {

// (2^224 - 1) / target, exact and rounded to the nearest double. Absent when the
// text is not 4 bytes of hex or the target is zero or negative.
std::optional<double> NetworkDiffFromNBits(std::string_view bits_hex);

}  // namespace orefold::modes
