// AddressToScriptPubKey (declared in coin/address.h): the first matching rule gives the script.
#include <fmt/format.h>

#include <optional>

#include "coin/address.h"
#include "coin/address_rules.h"
#include "coin/cashaddr.h"
#include "coin/script.h"

namespace orefold::coin {
namespace {

std::optional<util::Bytes> WitnessScriptFor(const SegwitAddress& address) {
  switch (Classify(address)) {
    case WitnessKind::kP2WPKH:
    case WitnessKind::kP2WSH:
      // P2WPKH and P2WSH both pay with witness version 0, and P2TR with version 1. Any other kind
      // gives no script and leaves the decision to the caller.
      return WitnessScript(0, address.program);
    case WitnessKind::kP2TR:
      return WitnessScript(1, address.program);
    case WitnessKind::kOther:
      break;
  }
  return std::nullopt;
}

Result<util::Bytes> MainnetSegwitScript(std::string_view hrp, std::string_view address) {
  auto segwit = DecodeSegwit(hrp, address);
  if (!segwit) return Fail("bech32 decode", segwit.error());
  // On the coin's own HRP there is no fallback: a decoding failure or an unknown program ends the
  // conversion with an error.
  if (auto script = WitnessScriptFor(*segwit)) return std::move(*script);
  return Fail(fmt::format("unsupported witness program: version={} len={}", segwit->version_char,
                          segwit->program.size()));
}

// A "tb1" address whose program fits no script kind falls through to the remaining rules.
Result<std::optional<util::Bytes>> TestnetSegwitScript(std::string_view address) {
  auto segwit = DecodeSegwit(kTestnetHrp, address);
  // A "tb" address that fails to decode is returned as an error rather than passed on to the
  // Base58 rules.
  if (!segwit) return Fail("bech32 testnet decode", segwit.error());
  return WitnessScriptFor(*segwit);
}

// Base58 addresses on CashAddr coins: matched by version byte alone.
std::optional<util::Bytes> LegacyScriptByVersion(const CoinDef& coin, std::string_view address) {
  const auto decoded = DecodeBase58(address);
  if (!IsHash160(decoded)) return std::nullopt;
  // P2PKH is compared first, so a version byte equal to both versions would give a P2PKH script.
  if (decoded->version == coin.P2PKHVersion) return P2PKHScript(decoded->payload);
  if (decoded->version == coin.P2SHVersion) return P2SHScript(decoded->payload);
  return std::nullopt;
}

std::optional<util::Bytes> Base58ScriptByPrefix(const CoinDef& coin, std::string_view address) {
  const auto p2pkh = DecodeByPrefix(address, coin.P2PKHPrefixChar, coin.P2PKHVersion);
  if (IsHash160(p2pkh)) return P2PKHScript(p2pkh->payload);
  const auto p2sh = DecodeByPrefix(address, coin.P2SHPrefixChar, coin.P2SHVersion);
  if (IsHash160(p2sh)) return P2SHScript(p2sh->payload);
  return std::nullopt;
}

// Testnet Base58 addresses are recognised by their first character; any version byte passes.
std::optional<util::Bytes> TestnetBase58Script(std::string_view address) {
  // front() needs a non-empty address, which AddressToScriptPubKey checks before any rule runs.
  const char first = address.front();
  if (first != 'm' && first != 'n' && first != '2') return std::nullopt;
  const auto decoded = DecodeBase58(address);
  if (!IsHash160(decoded)) return std::nullopt;
  return first == '2' ? P2SHScript(decoded->payload) : P2PKHScript(decoded->payload);
}

}  // namespace

Result<util::Bytes> AddressToScriptPubKey(const CoinDef& coin, std::string_view address) {
  // This check must come before the rules below, because TestnetBase58Script reads the first
  // character.
  if (address.empty()) return Fail("empty address");
  if (!coin.CashAddrPrefix.empty()) {
    // A CashAddr that decodes but fails CashAddrToScript returns that error at once. Only text
    // that fails to decode goes on to the Base58 version check.
    if (auto cash = DecodeCashAddr(coin.CashAddrPrefix, address)) {
      return CashAddrToScript(cash->type, cash->hash);
    }
    if (auto script = LegacyScriptByVersion(coin, address)) return std::move(*script);
  }
  if (HasSegwitPrefix(coin.Bech32HRP, address)) return MainnetSegwitScript(coin.Bech32HRP, address);
  // Testnet SegWit is tried only for coins that have an HRP of their own and that AcceptsTestnet
  // allows.
  if (!coin.Bech32HRP.empty() && AcceptsTestnet(coin) && HasSegwitPrefix(kTestnetHrp, address)) {
    auto script = TestnetSegwitScript(address);
    if (!script) return std::unexpected(script.error());
    // A testnet program of unknown kind gives an empty optional, so the Base58 rules run next.
    if (*script) return std::move(**script);
  }
  if (auto script = Base58ScriptByPrefix(coin, address)) return std::move(*script);
  if (AcceptsTestnet(coin)) {
    if (auto script = TestnetBase58Script(address)) return std::move(*script);
  }
  return Fail(fmt::format("unsupported address format for {}: {}", coin.Name, address));
}

}  // namespace orefold::coin
