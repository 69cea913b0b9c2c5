/*
 * Hands out unique hex prefixes from a wrapping counter, keeping held ones in a set so released
 * values can be reused.
 */
#include "stratum/proxy_layout.h"

#include <fmt/format.h>

#include <algorithm>

namespace orefold::stratum {
namespace {

std::uint64_t Capacity(int prefix_bytes) {
  // Widths over 4 bytes are capped at 2^32 values, the range of the 32-bit counter.
  return prefix_bytes >= 4 ? (std::uint64_t{1} << 32) : (std::uint64_t{1} << (8 * prefix_bytes));
}

std::string PrefixText(std::uint32_t value, int prefix_bytes) {
  if (prefix_bytes <= 0) return "";
  const int bytes = std::min(prefix_bytes, 4);
  const std::uint64_t mask = Capacity(bytes) - 1;
  return fmt::format("{:0{}x}", value & mask, 2 * bytes);
}

}  // namespace

std::optional<std::string> PrefixPool::Acquire(int prefix_bytes) {
  const std::uint64_t capacity = Capacity(std::max(prefix_bytes, 0));
  // Keeps the loop below finite: with 1 byte and 256 held prefixes nothing is free and it would
  // never return.
  if (held_.size() >= capacity) return std::nullopt;
  for (;;) {
    std::string prefix = PrefixText(++counter_, prefix_bytes);
    if (held_.insert(prefix).second) return prefix;
  }
}

void PrefixPool::Release(const std::string& prefix) {
  held_.erase(prefix);
}

}  // namespace orefold::stratum
