/*
 * Decides whether a text is a payout address for a coin and builds the scriptPubKey it pays, with
 * the rules chosen from CoinDef fields. For CashAddr coins, ValidateAddress tries CashAddr and a
 * limited legacy check. For other coins it tries SegWit with the coin's HRP, then Base58 by prefix
 * character and version byte, then the testnet forms. AddressToScriptPubKey follows a similar
 * order but lets CashAddr coins fall through to the SegWit and Base58 rules. It also turns a
 * failed decode behind a matching SegWit prefix into an error instead of trying further rules.
 */
#include "coin/address.h"

#include <fmt/format.h>

#include <optional>

#include "coin/base58.h"
#include "coin/bech32.h"
#include "coin/cashaddr.h"
#include "coin/script.h"
#include "coin/text.h"

namespace orefold::coin {
namespace {

constexpr std::string_view kTestnetHrp = "tb";

// Compares coin ids exactly; every other coin gets none of the testnet rules.
bool AcceptsTestnet(const CoinDef& coin) {
  return coin.CoinID == "btc" || coin.CoinID == "bc2";
}

// The decode error is dropped, so text that is not Base58Check matches no Base58 rule and later
// rules still run.
std::optional<Base58Result> DecodeBase58(std::string_view address) {
  auto decoded = Base58CheckDecodeWithVersion(address);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// False for nullopt and for any payload other than 20 bytes. The script builders below run only
// after this check.
bool IsHash160(const std::optional<Base58Result>& decoded) {
  return decoded && decoded->payload.size() == 20;
}

// --- SegWit ---

struct SegwitAddress {
  char version_char;  // the data character after the separator: "q" version 0, "p" version 1
  util::Bytes program;
};

enum class WitnessKind { kP2WPKH, kP2WSH, kP2TR, kOther };

// Decides by version character and program length alone: 'q' with 20 bytes is P2WPKH, 'q' with 32
// is P2WSH, 'p' with 32 is P2TR, and any other pair is kOther.
WitnessKind Classify(const SegwitAddress& address) {
  const std::size_t size = address.program.size();
  if (address.version_char == 'q' && size == 20) return WitnessKind::kP2WPKH;
  if (address.version_char == 'q' && size == 32) return WitnessKind::kP2WSH;
  if (address.version_char == 'p' && size == 32) return WitnessKind::kP2TR;
  return WitnessKind::kOther;
}

// Only the address is lower-cased, so 'BC1Q...' matches hrp 'bc'. Requiring the address to be
// longer than hrp means the compared slice always holds hrp.size()+1 characters.
bool HasSegwitPrefix(std::string_view hrp, std::string_view address) {
  return !hrp.empty() && address.size() > hrp.size() &&
         AsciiLower(address.substr(0, hrp.size() + 1)) == std::string(hrp) + "1";
}

// Only for an address that HasSegwitPrefix(hrp, ...).
Result<SegwitAddress> DecodeSegwit(std::string_view hrp, std::string_view address) {
  auto program = Bech32Decode(hrp, address);
  if (!program) return std::unexpected(program.error());
  // HasSegwitPrefix put the separator right after the hrp, so this reads the first data character.
  // It is lowered so that an upper-case address classifies the same way.
  const char version_char = AsciiLower(address.substr(hrp.size() + 1, 1)).front();
  return SegwitAddress{.version_char = version_char, .program = std::move(*program)};
}

std::optional<util::Bytes> WitnessScriptFor(const SegwitAddress& address) {
  // Only versions 0 and 1 become scripts. kOther gives nullopt, and each caller decides whether
  // that is an error or a fall-through.
  switch (Classify(address)) {
    case WitnessKind::kP2WPKH:
    case WitnessKind::kP2WSH:
      return WitnessScript(0, address.program);
    case WitnessKind::kP2TR:
      return WitnessScript(1, address.program);
    case WitnessKind::kOther:
      break;
  }
  return std::nullopt;
}

// --- ValidateAddress ---

struct SegwitNames {
  std::string_view p2wpkh, p2wsh, p2tr, other;
};
// Labels for the coin's own HRP; the testnet set below is used only for 'tb1' addresses.
constexpr SegwitNames kMainnetNames{"P2WPKH (SegWit)", "P2WSH (SegWit)", "P2TR (Taproot)",
                                    "Bech32 SegWit"};
constexpr SegwitNames kTestnetNames{"P2WPKH (Testnet SegWit)", "P2WSH (Testnet SegWit)",
                                    "P2TR (Testnet Taproot)", "Bech32 (Testnet)"};

std::optional<std::string> CashAddrCoinType(const CoinDef& coin, std::string_view address) {
  if (auto cash = DecodeCashAddr(coin.CashAddrPrefix, address)) {
    // CashAddr types 0 and 1 get names. Any other type that decodes is still reported as valid,
    // for example 'CashAddr type 2'.
    if (cash->type == 0) return "P2PKH (CashAddr)";
    if (cash->type == 1) return "P2SH (CashAddr)";
    return fmt::format("CashAddr type {}", cash->type);
  }
  // Legacy Base58 addresses: the first character decides, the version byte is not compared.
  if (coin.P2PKHVersion == 0 && DecodeBase58(address)) {
    if (address.front() == '1') return "P2PKH (Legacy)";
    if (address.front() == '3') return "P2SH (Legacy)";
  }
  return std::nullopt;
}

std::optional<std::string> SegwitType(std::string_view hrp, std::string_view address,
                                      const SegwitNames& names) {
  // A missing prefix, or a prefix whose Bech32 decode fails, gives nullopt so that the next rule
  // runs.
  if (!HasSegwitPrefix(hrp, address)) return std::nullopt;
  auto segwit = DecodeSegwit(hrp, address);
  if (!segwit) return std::nullopt;
  switch (Classify(*segwit)) {
    case WitnessKind::kP2WPKH:
      return std::string(names.p2wpkh);
    case WitnessKind::kP2WSH:
      return std::string(names.p2wsh);
    case WitnessKind::kP2TR:
      return std::string(names.p2tr);
    case WitnessKind::kOther:
      break;
  }
  // A decoded program of another version or length still counts as valid, under the names.other
  // label.
  return std::string(names.other);
}

bool DecodesWithVersion(std::string_view address, std::uint8_t version) {
  const auto decoded = DecodeBase58(address);
  return decoded && decoded->version == version;
}

std::optional<std::string> Base58Type(const CoinDef& coin, std::string_view address) {
  // The address is non-empty because ValidateAddress rejects anything under 10 characters first.
  // Both the first character and the version byte must match, and a prefix character of 0 turns
  // that kind off.
  const char first = address.front();
  if (coin.P2PKHPrefixChar != 0 && first == coin.P2PKHPrefixChar &&
      DecodesWithVersion(address, coin.P2PKHVersion)) {
    return "P2PKH (Legacy)";
  }
  if (coin.P2SHPrefixChar != 0 && first == coin.P2SHPrefixChar &&
      DecodesWithVersion(address, coin.P2SHVersion)) {
    return "P2SH";
  }
  return std::nullopt;
}

// Testnet Base58 addresses are recognised by their first character; any version byte passes.
std::optional<std::string> TestnetType(std::string_view address) {
  const char first = address.front();
  if ((first == 'm' || first == 'n') && DecodeBase58(address)) return "P2PKH (Testnet)";
  if (first == '2' && DecodeBase58(address)) return "P2SH (Testnet)";
  // Text that is not an m, n or 2 form, or that does not decode, can only be a 'tb1' SegWit
  // address now.
  return SegwitType(kTestnetHrp, address, kTestnetNames);
}

// --- AddressToScriptPubKey ---

// Base58 addresses on CashAddr coins: matched by version byte alone.
std::optional<util::Bytes> LegacyScriptByVersion(const CoinDef& coin, std::string_view address) {
  const auto decoded = DecodeBase58(address);
  if (!IsHash160(decoded)) return std::nullopt;
  // The first character is not examined. P2PKH is tried first, so it wins if a coin gives both
  // kinds the same version byte.
  if (decoded->version == coin.P2PKHVersion) return P2PKHScript(decoded->payload);
  if (decoded->version == coin.P2SHVersion) return P2SHScript(decoded->payload);
  return std::nullopt;
}

std::optional<util::Bytes> Base58ScriptByPrefix(const CoinDef& coin, std::string_view address) {
  const char first = address.front();
  // Decoding happens only after the first character matches. The payload must be 20 bytes and the
  // version byte must agree.
  if (coin.P2PKHPrefixChar != 0 && first == coin.P2PKHPrefixChar) {
    const auto decoded = DecodeBase58(address);
    if (IsHash160(decoded) && decoded->version == coin.P2PKHVersion) {
      return P2PKHScript(decoded->payload);
    }
  }
  if (coin.P2SHPrefixChar != 0 && first == coin.P2SHPrefixChar) {
    const auto decoded = DecodeBase58(address);
    if (IsHash160(decoded) && decoded->version == coin.P2SHVersion) {
      return P2SHScript(decoded->payload);
    }
  }
  return std::nullopt;
}

std::optional<util::Bytes> TestnetBase58Script(std::string_view address) {
  const char first = address.front();
  // The version byte is ignored: '2' gives P2SH, and 'm' or 'n' gives P2PKH.
  if (first != 'm' && first != 'n' && first != '2') return std::nullopt;
  const auto decoded = DecodeBase58(address);
  if (!IsHash160(decoded)) return std::nullopt;
  return first == '2' ? P2SHScript(decoded->payload) : P2PKHScript(decoded->payload);
}

Result<util::Bytes> MainnetSegwitScript(std::string_view hrp, std::string_view address) {
  // Reached only once the prefix has matched, so a decode failure or an unsupported program ends
  // the search with an error instead of trying Base58.
  auto segwit = DecodeSegwit(hrp, address);
  if (!segwit) return Fail("bech32 decode", segwit.error());
  if (auto script = WitnessScriptFor(*segwit)) return std::move(*script);
  return Fail(fmt::format("unsupported witness program: version={} len={}", segwit->version_char,
                          segwit->program.size()));
}

// A "tb1" address whose program fits no script kind falls through to the remaining rules.
Result<std::optional<util::Bytes>> TestnetSegwitScript(std::string_view address) {
  auto segwit = DecodeSegwit(kTestnetHrp, address);
  // A Bech32 decode failure is still an error; only an unsupported program comes back as nullopt.
  if (!segwit) return Fail("bech32 testnet decode", segwit.error());
  return WitnessScriptFor(*segwit);
}

}  // namespace

AddressType ValidateAddress(const CoinDef& coin, std::string_view address) {
  // Text shorter than 10 characters is invalid for every coin. This also keeps the front() calls
  // below on a non-empty string.
  if (address.size() < 10) return {};
  std::optional<std::string> type;
  if (!coin.CashAddrPrefix.empty()) {
    // CashAddr coins are checked by CashAddrCoinType alone; their SegWit and Base58 prefix rules
    // are not consulted here.
    type = CashAddrCoinType(coin, address);
  } else {
    // The first match wins: SegWit with the coin's HRP, then Base58 by prefix, then the testnet
    // forms for coins that accept them.
    type = SegwitType(coin.Bech32HRP, address, kMainnetNames);
    if (!type) type = Base58Type(coin, address);
    if (!type && AcceptsTestnet(coin)) type = TestnetType(address);
  }
  if (!type) return {};
  return {.valid = true, .type = std::move(*type)};
}

Result<util::Bytes> AddressToScriptPubKey(const CoinDef& coin, std::string_view address) {
  // Rejecting empty text up front lets the Base58 helpers below read address.front().
  if (address.empty()) return Fail("empty address");
  if (!coin.CashAddrPrefix.empty()) {
    // On CashAddr coins a successful CashAddr decode wins, and any error from CashAddrToScript is
    // returned as it is.
    if (auto cash = DecodeCashAddr(coin.CashAddrPrefix, address)) {
      return CashAddrToScript(cash->type, cash->hash);
    }
    // Next comes Base58 matched by version byte. If neither fits, the general rules below still
    // run.
    if (auto script = LegacyScriptByVersion(coin, address)) return std::move(*script);
  }
  // An empty Bech32HRP never matches, so coins without SegWit go straight on.
  if (HasSegwitPrefix(coin.Bech32HRP, address)) return MainnetSegwitScript(coin.Bech32HRP, address);
  // Unlike ValidateAddress, this tries the testnet SegWit form only when the coin also has its own
  // HRP.
  if (!coin.Bech32HRP.empty() && AcceptsTestnet(coin) && HasSegwitPrefix(kTestnetHrp, address)) {
    auto script = TestnetSegwitScript(address);
    if (!script) return std::unexpected(script.error());
    if (*script) return std::move(**script);
  }
  // Mainnet Base58 by prefix comes first, then testnet Base58, which ignores the version byte.
  if (auto script = Base58ScriptByPrefix(coin, address)) return std::move(*script);
  if (AcceptsTestnet(coin)) {
    if (auto script = TestnetBase58Script(address)) return std::move(*script);
  }
  // The error names the coin and echoes the address text.
  return Fail(fmt::format("unsupported address format for {}: {}", coin.Name, address));
}

}  // namespace orefold::coin
