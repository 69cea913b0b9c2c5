// Building blocks shared by ValidateAddress and AddressToScriptPubKey (coin/address.h): the
// SegWit and Base58 recognisers both apply in the same order. Internal to coin.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "coin/base58.h"
#include "coin/coins.h"
#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

inline constexpr std::string_view kTestnetHrp = "tb";

// Bitcoin and Bitcoin II also take the testnet forms ("m", "n", "2", "tb1").
bool AcceptsTestnet(const CoinDef& coin);

// --- Base58 ---

// The decoded address, or nullopt when it does not decode.
std::optional<Base58Result> DecodeBase58(std::string_view address);

// The decoded address when its first character is `prefix` (0 never matches) and its version byte
// is `version`.
std::optional<Base58Result> DecodeByPrefix(std::string_view address, char prefix,
                                           std::uint8_t version);

bool IsHash160(const std::optional<Base58Result>& decoded);

// --- SegWit ---

struct SegwitAddress {
  char version_char;  // the data character after the separator: "q" version 0, "p" version 1
  util::Bytes program;
};

enum class WitnessKind { kP2WPKH, kP2WSH, kP2TR, kOther };

WitnessKind Classify(const SegwitAddress& address);

// The address begins with `hrp` + "1", in any case. False for an empty `hrp`.
bool HasSegwitPrefix(std::string_view hrp, std::string_view address);

// Only for an address that HasSegwitPrefix(hrp, ...). Errors are Bech32Decode's.
Result<SegwitAddress> DecodeSegwit(std::string_view hrp, std::string_view address);

}  // namespace orefold::coin
