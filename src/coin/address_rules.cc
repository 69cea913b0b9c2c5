/*
 * Provides the recognisers that the two address functions build on. They cover Base58Check
 * decoding as optional results, a prefix-and-version matcher, SegWit prefix detection, and SegWit
 * decoding and classification by version character and program length. Each returns an empty
 * result, rather than an error, where a later rule may still match; only DecodeSegwit passes on
 * the Bech32 error.
 */
#include "coin/address_rules.h"

#include <string>

#include "coin/bech32.h"
#include "coin/text.h"

namespace orefold::coin {

bool AcceptsTestnet(const CoinDef& coin) {
  // Compares the coin id exactly; every other coin gets no testnet forms.
  return coin.CoinID == "btc" || coin.CoinID == "bc2";
}

std::optional<Base58Result> DecodeBase58(std::string_view address) {
  auto decoded = Base58CheckDecodeWithVersion(address);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<Base58Result> DecodeByPrefix(std::string_view address, char prefix,
                                           std::uint8_t version) {
  // The cheap first-character test runs before decoding. An empty address or a prefix of 0 gives
  // nullopt.
  if (prefix == 0 || address.empty() || address.front() != prefix) return std::nullopt;
  auto decoded = DecodeBase58(address);
  if (!decoded || decoded->version != version) return std::nullopt;
  return decoded;
}

bool IsHash160(const std::optional<Base58Result>& decoded) {
  // False for nullopt as well as for any payload length other than 20.
  return decoded && decoded->payload.size() == 20;
}

WitnessKind Classify(const SegwitAddress& address) {
  const std::size_t size = address.program.size();
  if (address.version_char == 'q' && size == 20) return WitnessKind::kP2WPKH;
  if (address.version_char == 'q' && size == 32) return WitnessKind::kP2WSH;
  if (address.version_char == 'p' && size == 32) return WitnessKind::kP2TR;
  return WitnessKind::kOther;
}

bool HasSegwitPrefix(std::string_view hrp, std::string_view address) {
  // Only the address is lower-cased, so 'BC1Q...' matches hrp 'bc'. The length test guarantees
  // that the compared slice holds hrp.size()+1 characters.
  return !hrp.empty() && address.size() > hrp.size() &&
         AsciiLower(address.substr(0, hrp.size() + 1)) == std::string(hrp) + "1";
}

Result<SegwitAddress> DecodeSegwit(std::string_view hrp, std::string_view address) {
  auto program = Bech32Decode(hrp, address);
  if (!program) return std::unexpected(program.error());
  // A successful decode leaves at least eight data characters after the separator.
  const char version_char = AsciiLower(address.substr(hrp.size() + 1, 1)).front();
  return SegwitAddress{.version_char = version_char, .program = std::move(*program)};
}

}  // namespace orefold::coin
