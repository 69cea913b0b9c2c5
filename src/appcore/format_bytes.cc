/*
 * Renders a byte count as text in powers of 1024, with one decimal place from 1 KB up.
 */
#include "appcore/format_bytes.h"

#include <fmt/format.h>

namespace orefold::appcore {

std::string FormatBytes(std::int64_t bytes) {
  constexpr std::int64_t kUnit = 1024;
  if (bytes < kUnit) return fmt::format("{} B", bytes);
  constexpr const char* kPrefixes = "KMGTPE";
  double value = static_cast<double>(bytes) / kUnit;
  int prefix = 0;
  // Stops at E, the last prefix. For example, 1536 bytes gives 1.5 with prefix K, so "1.5 KB".
  while (value >= kUnit && kPrefixes[prefix + 1] != '\0') {
    value /= kUnit;
    ++prefix;
  }
  return fmt::format("{:.1f} {}B", value, kPrefixes[prefix]);
}

}  // namespace orefold::appcore
