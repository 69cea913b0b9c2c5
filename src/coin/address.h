// Payout addresses: whether an address is valid for a coin (and of which kind), and the output
// script a coinbase pays for it. Three encodings are read, driven by the coin's CoinDef: CashAddr
// (tried first on coins with a CashAddr prefix), Bech32/Bech32m SegWit addresses of the coin's
// HRP, and Base58Check addresses recognised by their first character and version byte. Bitcoin
// and Bitcoin II also accept the testnet forms ("m", "n", "2", "tb1").
//
// Pure functions, safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "coin/coins.h"
#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

struct AddressType {
  bool valid = false;
  // "P2PKH (Legacy)", "P2SH", "P2WPKH (SegWit)", "P2PKH (CashAddr)", ...; empty when invalid.
  std::string type;
};

// Never fails: an address that is not valid for `coin` gives {false, ""}.
AddressType ValidateAddress(const CoinDef& coin, std::string_view address);

// The scriptPubKey paying `address`: P2PKH, P2SH, P2WPKH, P2WSH or P2TR. Errors: "empty address",
// "bech32 decode: ...", "bech32 testnet decode: ...", "unsupported witness program: version=%c
// len=%d", the CashAddr script errors, and "unsupported address format for <coin name>: <address>"
// when no rule matches.
Result<util::Bytes> AddressToScriptPubKey(const CoinDef& coin, std::string_view address);

}  // namespace orefold::coin
