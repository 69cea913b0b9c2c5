/*
 * Pure helpers for the pool address and for sharing the pool's extranonce2 among miners. LayoutFor
 * sizes the per-miner prefix, and FormatMinerPrefix prints a counter at that size.
 */
#include "upstream/layout.h"

#include <fmt/format.h>

namespace orefold::upstream {
namespace {

constexpr int kMaxPrefixBytes = 2;
constexpr int kMinEN2ForPrefix = 5;

void RemovePrefix(std::string_view& text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

}  // namespace

std::string NormalizeURL(std::string_view url) {
  RemovePrefix(url, "stratum+tcp://");
  RemovePrefix(url, "stratum://");
  if (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

Result<HostPort> SplitHostPort(std::string_view address) {
  // Splitting at the last colon keeps the inner colons of a bracketed IPv6 host.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) {
    return Fail("missing port in address");
  }
  std::string_view host = address.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

ExtranonceLayout LayoutFor(int pool_en2_size) {
  ExtranonceLayout layout;
  if (pool_en2_size >= kMinEN2ForPrefix) {
    // Example: 5 bytes give min(2, 2) = 2 prefix bytes and 3 local; 8 give 2 and 6.
    layout.prefix_bytes = std::min(pool_en2_size - 3, kMaxPrefixBytes);
  } else if (pool_en2_size >= 2) {
    // Small spaces still get a 1-byte prefix: without one every miner
    // would search the same work.
    layout.prefix_bytes = 1;
  }
  // Example: 1 gives prefix 0 and local 1; 3 gives prefix 1 and local 2; 0 or less still gives
  // local 1.
  layout.local_en2_size = std::max(pool_en2_size - layout.prefix_bytes, 1);
  return layout;
}

std::string FormatMinerPrefix(std::uint32_t counter, int prefix_bytes) {
  const int bits = 8 * prefix_bytes;
  // At 32 bits or more the mask is skipped, because shifting a 32-bit value that far is undefined.
  // Example: 0x1234 with 1 byte gives 0x34.
  const std::uint32_t masked = bits >= 32 ? counter : counter & ((1u << bits) - 1);
  // Padded to 2 × prefix_bytes digits, so counter 5 with 2 bytes gives "0005".
  return fmt::format("{:0{}x}", masked, 2 * prefix_bytes);
}

}  // namespace orefold::upstream
