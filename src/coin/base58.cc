/*
 * Decodes Base58Check text into its version byte and payload. DecodeNumber turns the digits into a
 * big-endian number. The public function then puts back the zero bytes that leading "1"s stand for
 * and checks the last four bytes against the SHA-256d of the rest before it splits off the version
 * byte.
 */
#include "coin/base58.h"

#include <fmt/format.h>

#include <algorithm>

#include "coin/sha256d.h"
#include "coin/text.h"

namespace orefold::coin {
namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The number `text` spells, as big-endian bytes without leading zero bytes.
Result<util::Bytes> DecodeNumber(std::string_view text) {
  util::Bytes little_endian;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t digit = kAlphabet.find(text[i]);
    if (digit == std::string_view::npos) {
      return Fail(fmt::format("invalid base58 character: {}", CharacterAt(text, i)));
    }
    // Multiplies the little-endian number by 58 and adds the digit in one pass. For example, "21"
    // gives [1], then 1*58+0 = 58, so [58].
    unsigned carry = static_cast<unsigned>(digit);
    for (std::uint8_t& byte : little_endian) {
      carry += byte * 58u;
      byte = static_cast<std::uint8_t>(carry);
      carry >>= 8;
    }
    // A zero digit on an empty number appends nothing, so leading "1"s leave no bytes here.
    for (; carry != 0; carry >>= 8) little_endian.push_back(static_cast<std::uint8_t>(carry));
  }
  std::ranges::reverse(little_endian);
  return little_endian;
}

}  // namespace

Result<Base58Result> Base58CheckDecodeWithVersion(std::string_view text) {
  if (text.size() > kMaxBase58Length) return Fail("base58 text too long");
  auto number = DecodeNumber(text);
  if (!number) return std::unexpected(number.error());
  // Each leading "1" stands for one leading zero byte.
  const auto ones = std::ranges::find_if(text, [](char c) { return c != '1'; }) - text.begin();
  util::Bytes bytes(static_cast<std::size_t>(ones), 0);
  bytes.insert(bytes.end(), number->begin(), number->end());
  // At least one version byte and four checksum bytes are needed; the payload itself may be empty.
  if (bytes.size() < 5) return Fail("base58check too short");

  const auto body = std::span(bytes).first(bytes.size() - 4);
  const Hash256 check = DoubleSHA256(body);
  if (!std::ranges::equal(std::span(bytes).last(4), std::span(check).first(4))) {
    return Fail("base58check checksum mismatch");
  }
  return Base58Result{.version = bytes[0], .payload = util::Bytes(body.begin() + 1, body.end())};
}

}  // namespace orefold::coin
