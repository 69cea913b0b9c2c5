/*
 * Decodes Bech32 and Bech32m addresses. The text is lower-cased and split at its last "1"; the
 * part before must equal the HRP, and the part after becomes 5-bit values. The checksum runs over
 * the expanded HRP followed by those values, with the first value (the witness version) choosing
 * the variant. The values between the version and the six checksum values are then regrouped into
 * bytes.
 */
#include "coin/bech32.h"

#include <fmt/format.h>

#include <array>

#include "coin/base32.h"
#include "coin/text.h"

namespace orefold::coin {
namespace {

constexpr std::size_t kBech32ChecksumLength = 6;

// A checksum passed in continues an earlier run, so the chained calls in Bech32VerifyChecksum
// equal one run over the HRP expansion joined to the values.
std::uint64_t Polymod(std::span<const std::uint8_t> values, std::uint64_t checksum = 1) {
  static constexpr std::array<std::uint64_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                              0x3d4233dd, 0x2a1462b3};
  return Base32Polymod(values, checksum, 30, kGenerator);
}

// The human-readable part as the checksum sees it: high bits of each character, a zero, then the
// low bits of each character.
util::Bytes ExpandHrp(std::string_view hrp) {
  util::Bytes expanded;
  for (char c : hrp) expanded.push_back(static_cast<std::uint8_t>(c) >> 5);
  expanded.push_back(0);
  for (char c : hrp) expanded.push_back(static_cast<std::uint8_t>(c) & 31);
  return expanded;
}

}  // namespace

bool Bech32VerifyChecksum(std::string_view hrp, std::span<const std::uint8_t> values,
                          Bech32Variant variant) {
  // The residue a valid checksum leaves: 1 for Bech32, a fixed constant for Bech32m.
  const std::uint64_t expected = variant == Bech32Variant::kBech32 ? 1 : 0x2bc830a3;
  return Polymod(values, Polymod(ExpandHrp(hrp))) == expected;
}

Result<util::Bytes> Bech32Decode(std::string_view hrp, std::string_view address) {
  const std::string lower = AsciiLower(address);
  // The last "1" is taken, so any earlier "1" belongs to the HRP.
  const std::size_t separator = lower.rfind('1');
  if (separator == std::string::npos) return Fail("no separator found");
  const std::string_view got_hrp = std::string_view(lower).substr(0, separator);
  if (got_hrp != AsciiLower(hrp)) {
    return Fail(fmt::format("HRP mismatch: expected {}, got {}", hrp, got_hrp));
  }
  const std::string_view data = std::string_view(lower).substr(separator + 1);
  if (data.size() < kBech32ChecksumLength + 1) return Fail("bech32 data too short");
  auto values = Base32Values(data, "bech32");
  if (!values) return std::unexpected(values.error());
  // At least eight values: the version, one program value and six checksum values.
  if (values->size() < kBech32ChecksumLength + 2) return Fail("bech32 data too short after stripping");

  const auto variant = values->front() == 0 ? Bech32Variant::kBech32 : Bech32Variant::kBech32m;
  if (!Bech32VerifyChecksum(got_hrp, *values, variant)) {
    return Fail(variant == Bech32Variant::kBech32 ? "invalid bech32 checksum"
                                                  : "invalid bech32m checksum");
  }
  // Skips the version value and drops the checksum. Eight values leave one 5-bit program value,
  // which ConvertBits without padding turns into no bytes at all.
  const auto program = std::span(*values).subspan(1, values->size() - 1 - kBech32ChecksumLength);
  return ConvertBits(program, 5, 8, false);
}

}  // namespace orefold::coin
