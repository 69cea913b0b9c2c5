/*
 * Decodes CashAddr addresses. The text is lower-cased, an optional "prefix:" is checked and
 * stripped, and the rest becomes 5-bit values. A 40-bit checksum is computed over the expanded
 * prefix followed by those values. After the checksum passes, the values before the eight checksum
 * values are regrouped into bytes, and their first byte is split into a type and a size code that
 * the hash length must match.
 */
#include "coin/cashaddr.h"

#include <fmt/format.h>

#include <array>

#include "coin/base32.h"
#include "coin/text.h"

namespace orefold::coin {
namespace {

constexpr std::size_t kCashAddrChecksumLength = 8;

// The size code in the low 3 bits of the version byte gives the hash length.
std::size_t HashSize(std::uint8_t version) {
  constexpr std::array<std::size_t, 8> kSizes = {20, 24, 28, 32, 40, 48, 56, 64};
  // Example: version byte 0x08 has size code 0, so a 20-byte hash, and type 1 after the shift by
  // 3.
  return kSizes[version & 7];
}

// Version byte and hash from the data values without the checksum.
Result<CashAddr> DecodePayload(std::span<const std::uint8_t> values) {
  auto bytes = ConvertBits(values, 5, 8, false);
  if (!bytes) return Fail("convert bits", bytes.error());
  if (bytes->empty()) return Fail("cashaddr payload too short");
  const std::uint8_t version = bytes->front();
  const std::size_t expected = HashSize(version);
  // Subtracting 1 is safe after the empty check. For example, version 0 with 20 bytes in total
  // fails as "got 19, expected 20".
  if (bytes->size() - 1 != expected) {
    return Fail(
        fmt::format("hash size mismatch: got {}, expected {}", bytes->size() - 1, expected));
  }
  return CashAddr{.type = static_cast<unsigned>(version >> 3),
                  .hash = util::Bytes(bytes->begin() + 1, bytes->end())};
}

}  // namespace

std::uint64_t CashAddrPolymod(std::span<const std::uint8_t> values) {
  static constexpr std::array<std::uint64_t, 5> kGenerator = {
      0x98f2bc8e61, 0x79b76d99e2, 0xf33e5fb3c4, 0xae2eabe2a8, 0x1e4f43e470};
  return Base32Polymod(values, 1, 40, kGenerator);
}

util::Bytes CashAddrExpandPrefix(std::string_view prefix) {
  util::Bytes expanded;
  // Unlike the Bech32 HRP expansion, only the low 5 bits are used, with no high-bit half.
  for (char c : prefix) expanded.push_back(static_cast<std::uint8_t>(c) & 31);
  expanded.push_back(0);
  return expanded;
}

bool CashAddrVerifyChecksum(std::string_view prefix, std::span<const std::uint8_t> values) {
  util::Bytes all = CashAddrExpandPrefix(prefix);
  all.insert(all.end(), values.begin(), values.end());
  return CashAddrPolymod(all) == 1;
}

Result<CashAddr> DecodeCashAddr(std::string_view prefix, std::string_view address) {
  const std::string want_prefix = AsciiLower(prefix);
  const std::string lower = AsciiLower(address);
  std::string_view data = lower;
  // Only the first colon splits. Without any colon, the whole text is data and the checksum still
  // covers want_prefix, which is how the prefix is implied.
  if (const std::size_t colon = lower.find(':'); colon != std::string::npos) {
    const std::string_view got_prefix = data.substr(0, colon);
    if (got_prefix != want_prefix) {
      return Fail(fmt::format("wrong prefix: expected {}, got {}", want_prefix, got_prefix));
    }
    data = data.substr(colon + 1);
  }
  if (data.size() < kCashAddrChecksumLength) return Fail("cashaddr payload too short");
  auto values = Base32Values(data, "cashaddr");
  if (!values) return std::unexpected(values.error());
  if (!CashAddrVerifyChecksum(want_prefix, *values)) return Fail("invalid cashaddr checksum");
  // The checksum is checked first; exactly eight values can pass it yet carry no payload.
  if (values->size() == kCashAddrChecksumLength) return Fail("cashaddr data too short");
  return DecodePayload(std::span(*values).first(values->size() - kCashAddrChecksumLength));
}

}  // namespace orefold::coin
