/*
 * Converts between bytes and hex text. Encoding always writes lower case through the digit table;
 * decoding accepts either case and fails on an odd length or on the first bad character, giving
 * its offset. HexUint32 builds on HexDecode and requires exactly four decoded bytes.
 */
#include "util/hex.h"

#include <fmt/format.h>

namespace orefold::util {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// -1 marks a character outside 0-9, a-f and A-F, and callers test for it.
int NibbleValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High nibble first, so byte 0x3c becomes "3c".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  return HexEncode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<Bytes> HexDecode(std::string_view hex) {
  // Checked before any character, so "abc" fails as odd length.
  if (hex.size() % 2 != 0)
    return Fail(fmt::format("odd length hex string ({} characters)", hex.size()));
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = NibbleValue(hex[2 * i]);
    const int low = NibbleValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      // Reports the exact bad character within its pair: "0g" fails at offset 1.
      const std::size_t at = high < 0 ? 2 * i : 2 * i + 1;
      return Fail(fmt::format("invalid hex character at offset {}", at));
    }
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

std::optional<std::uint32_t> HexUint32(std::string_view hex) {
  const auto bytes = HexDecode(hex);
  // Needs exactly eight hex digits, most significant byte first: "1fffe000" gives 0x1FFFE000.
  if (!bytes || bytes->size() != 4) return std::nullopt;
  return (std::uint32_t{(*bytes)[0]} << 24) | (std::uint32_t{(*bytes)[1]} << 16) |
         (std::uint32_t{(*bytes)[2]} << 8) | std::uint32_t{(*bytes)[3]};
}

}  // namespace orefold::util
