/*
 * Holds the arithmetic shared by Bech32-style and CashAddr codecs. Base32Values maps characters to
 * 5-bit values, Base32Polymod computes a BCH checksum whose width and generator are parameters,
 * and ConvertBits regroups values between bit widths.
 */
#include "coin/base32.h"

#include <fmt/format.h>

#include "coin/text.h"

namespace orefold::coin {

Result<util::Bytes> Base32Values(std::string_view text, std::string_view encoding) {
  constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  util::Bytes values;
  values.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The character's index in the charset is its value, 0..31. The charset is lower case, so an
    // upper-case letter fails here unless the text was lowered beforehand.
    const std::size_t value = kCharset.find(text[i]);
    if (value == std::string_view::npos) {
      return Fail(fmt::format("invalid {} character: {}", encoding, CharacterAt(text, i)));
    }
    values.push_back(static_cast<std::uint8_t>(value));
  }
  return values;
}

std::uint64_t Base32Polymod(std::span<const std::uint8_t> values, std::uint64_t checksum,
                            int checksum_bits, std::span<const std::uint64_t, 5> generator) {
  // The checksum keeps checksum_bits bits. Each step shifts the top 5 bits out into `top`, shifts
  // the value in, and XORs in generator[i] for each set bit i of top. With 30 bits, kept_bits is
  // 25.
  const int kept_bits = checksum_bits - 5;
  const std::uint64_t kept_mask = (std::uint64_t{1} << kept_bits) - 1;
  for (std::uint8_t value : values) {
    const std::uint64_t top = checksum >> kept_bits;
    checksum = ((checksum & kept_mask) << 5) ^ value;
    for (std::size_t i = 0; i < generator.size(); ++i) {
      if ((top >> i) & 1) checksum ^= generator[i];
    }
  }
  return checksum;
}

Result<util::Bytes> ConvertBits(std::span<const std::uint8_t> values, int from_bits, int to_bits,
                                bool pad) {
  const std::uint64_t mask = (std::uint64_t{1} << to_bits) - 1;
  std::uint64_t accumulator = 0;
  int bits = 0;
  util::Bytes out;
  for (std::uint8_t value : values) {
    // A value wider than from_bits is rejected, for example 32 when regrouping 5-bit values.
    if ((value >> from_bits) != 0) return Fail(fmt::format("invalid value: {}", value));
    // The accumulator is never masked. Only its low `bits` bits are read, so bits shifted out past
    // 64 do not matter.
    accumulator = (accumulator << from_bits) | value;
    bits += from_bits;
    while (bits >= to_bits) {
      bits -= to_bits;
      out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & mask));
    }
  }
  // With pad, the leftover bits are left-aligned into one last group: 0xff regrouped from 8 to 5
  // bits gives 31, then 28 (0b11100). Without pad, the leftover bits are dropped.
  if (pad && bits > 0)
    out.push_back(static_cast<std::uint8_t>((accumulator << (to_bits - bits)) & mask));
  return out;
}

}  // namespace orefold::coin
