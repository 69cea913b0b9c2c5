// ValidateAddress (declared in coin/address.h): the first matching rule names the address kind.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "coin/address.h"
#include "coin/address_rules.h"
#include "coin/cashaddr.h"

namespace orefold::coin {
namespace {

struct SegwitNames {
  std::string_view p2wpkh, p2wsh, p2tr, other;
};
constexpr SegwitNames kMainnetNames{"P2WPKH (SegWit)", "P2WSH (SegWit)", "P2TR (Taproot)",
                                    "Bech32 SegWit"};
constexpr SegwitNames kTestnetNames{"P2WPKH (Testnet SegWit)", "P2WSH (Testnet SegWit)",
                                    "P2TR (Testnet Taproot)", "Bech32 (Testnet)"};

// CashAddr coins try CashAddr, then legacy Base58, and nothing else.
std::optional<std::string> CashAddrCoinType(const CoinDef& coin, std::string_view address) {
  if (auto cash = DecodeCashAddr(coin.CashAddrPrefix, address)) {
    if (cash->type == 0) return "P2PKH (CashAddr)";
    if (cash->type == 1) return "P2SH (CashAddr)";
    return fmt::format("CashAddr type {}", cash->type);
  }
  // Legacy Base58 addresses: the first character decides, the version byte is not compared.
  const char first = address.front();
  if (coin.P2PKHVersion != 0 || (first != '1' && first != '3') || !DecodeBase58(address)) {
    return std::nullopt;
  }
  return first == '1' ? "P2PKH (Legacy)" : "P2SH (Legacy)";
}

// Any program that decodes is valid here, even one no script pays ("Bech32 SegWit").
std::optional<std::string> SegwitType(std::string_view hrp, std::string_view address,
                                      const SegwitNames& names) {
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
  return std::string(names.other);
}

std::optional<std::string> Base58Type(const CoinDef& coin, std::string_view address) {
  if (DecodeByPrefix(address, coin.P2PKHPrefixChar, coin.P2PKHVersion)) return "P2PKH (Legacy)";
  if (DecodeByPrefix(address, coin.P2SHPrefixChar, coin.P2SHVersion)) return "P2SH";
  return std::nullopt;
}

// Testnet Base58 addresses are recognised by their first character; any version byte passes.
std::optional<std::string> TestnetType(std::string_view address) {
  const char first = address.front();
  if ((first == 'm' || first == 'n') && DecodeBase58(address)) return "P2PKH (Testnet)";
  if (first == '2' && DecodeBase58(address)) return "P2SH (Testnet)";
  return SegwitType(kTestnetHrp, address, kTestnetNames);
}

}  // namespace

AddressType ValidateAddress(const CoinDef& coin, std::string_view address) {
  if (address.size() < 10) return {};
  std::optional<std::string> type;
  if (!coin.CashAddrPrefix.empty()) {
    type = CashAddrCoinType(coin, address);
  } else {
    type = SegwitType(coin.Bech32HRP, address, kMainnetNames);
    if (!type) type = Base58Type(coin, address);
    if (!type && AcceptsTestnet(coin)) type = TestnetType(address);
  }
  if (!type) return {};
  return {.valid = true, .type = std::move(*type)};
}

}  // namespace orefold::coin
