/*
 * Holds the fixed table of supported coins, built on first call as a function-local static, and
 * two lookups on it. Get searches the rows by CoinID and falls back to the first row. List builds
 * its pointer array once through Get, so its entries point into the same table and share its
 * lifetime.
 */
#include "coin/coins.h"

#include <algorithm>
#include <array>

namespace orefold::coin {
namespace {

using Rules = std::vector<std::string>;

// Rows worth a second look: Bitcoin II uses Bitcoin's HRP, version bytes, port and user name;
// Bitcoin Silver keeps Bitcoin's P2SH version 5 and prefix "3" beside its own P2PKH version 26;
// FixedCoin's P2SH version is 0 with no prefix character, so Base58 P2SH is not recognised there;
// Bitcoin SV has neither HRP nor CashAddr prefix (Base58 only). The CashAddr chains leave the
// prefix characters unset: CashAddr decoding, tried first, handles their addresses.
// clang-format off
const std::array<CoinDef, 10>& Table() {
  // Built once on first use. Bitcoin must stay the first row, because Get returns table.front()
  // for an id it cannot find.
  static const std::array<CoinDef, 10> table = {{
      {.Name = "Bitcoin", .Symbol = "BTC", .CoinID = "btc", .SegWit = true, .Bech32HRP = "bc",
       .P2PKHVersion = 0, .P2SHVersion = 5, .P2PKHPrefixChar = '1', .P2SHPrefixChar = '3',
       .DefaultRPCPort = 8332, .DefaultRPCUsername = "bitcoin", .GBTRules = Rules{"segwit"},
       .TargetBlockTimeSec = 600},
      {.Name = "Bitcoin Cash", .Symbol = "BCH", .CoinID = "bch", .CashAddrPrefix = "bitcoincash",
       .P2PKHVersion = 0, .P2SHVersion = 5,
       .DefaultRPCPort = 8332, .DefaultRPCUsername = "bitcoincash",
       .TargetBlockTimeSec = 600},
      {.Name = "DigiByte", .Symbol = "DGB", .CoinID = "dgb", .SegWit = true, .Bech32HRP = "dgb",
       .P2PKHVersion = 30, .P2SHVersion = 63, .P2PKHPrefixChar = 'D', .P2SHPrefixChar = 'S',
       .DefaultRPCPort = 14022, .DefaultRPCUsername = "digibyte", .GBTRules = Rules{"segwit"},
       .TargetBlockTimeSec = 60, .MiningAlgo = "sha256d"},
      {.Name = "Bitcoin II", .Symbol = "BC2", .CoinID = "bc2", .SegWit = true, .Bech32HRP = "bc",
       .P2PKHVersion = 0, .P2SHVersion = 5, .P2PKHPrefixChar = '1', .P2SHPrefixChar = '3',
       .DefaultRPCPort = 8332, .DefaultRPCUsername = "bitcoin", .GBTRules = Rules{"segwit"},
       .TargetBlockTimeSec = 600},
      {.Name = "Bitcoin Silver", .Symbol = "BTCS", .CoinID = "btcs", .SegWit = true,
       .Bech32HRP = "bs",
       .P2PKHVersion = 26, .P2SHVersion = 5, .P2PKHPrefixChar = 'B', .P2SHPrefixChar = '3',
       .DefaultRPCPort = 8351, .DefaultRPCUsername = "silverrpc", .GBTRules = Rules{"segwit"},
       .TargetBlockTimeSec = 600},
      {.Name = "Bitcoin SV", .Symbol = "BSV", .CoinID = "bsv",
       .P2PKHVersion = 0, .P2SHVersion = 5, .P2PKHPrefixChar = '1', .P2SHPrefixChar = '3',
       .DefaultRPCPort = 8332, .DefaultRPCUsername = "bitcoinsv",
       .TargetBlockTimeSec = 600},
      {.Name = "eCash", .Symbol = "XEC", .CoinID = "xec", .CashAddrPrefix = "ecash",
       .P2PKHVersion = 0, .P2SHVersion = 5,
       .DefaultRPCPort = 8332, .DefaultRPCUsername = "ecash",
       .TargetBlockTimeSec = 600, .HasMinerFund = true, .HasStakingReward = true},
      {.Name = "Litecoin", .Symbol = "LTC", .CoinID = "ltc", .SegWit = true, .Bech32HRP = "ltc",
       .P2PKHVersion = 48, .P2SHVersion = 50, .P2PKHPrefixChar = 'L', .P2SHPrefixChar = 'M',
       .DefaultRPCPort = 9332, .DefaultRPCUsername = "litecoin", .GBTRules = Rules{"segwit"},
       .TargetBlockTimeSec = 150},
      {.Name = "Bitcoin Cash II", .Symbol = "BCH2", .CoinID = "bch2",
       .CashAddrPrefix = "bitcoincashii",
       .P2PKHVersion = 0, .P2SHVersion = 5,
       .DefaultRPCPort = 8341, .DefaultRPCUsername = "bitcoincashii",
       .TargetBlockTimeSec = 600},
      {.Name = "FixedCoin", .Symbol = "FIX", .CoinID = "fix", .SegWit = true, .Bech32HRP = "fix",
       .P2PKHVersion = 1, .P2SHVersion = 0, .P2PKHPrefixChar = 'R', .P2SHPrefixChar = 0,
       .DefaultRPCPort = 24761, .DefaultRPCUsername = "fixrpc", .GBTRules = Rules{"segwit"},
       .TargetBlockTimeSec = 600},
  }};
  // Returns a reference to the static array, valid until the program exits, so callers may keep
  // pointers into it.
  return table;
}
// clang-format on

}  // namespace

const CoinDef& Get(std::string_view id) {
  const auto& table = Table();
  // A linear search with CoinID as the projection. It is an exact, case-sensitive comparison where
  // the first match wins, so "BTC" misses and falls back.
  const auto found = std::ranges::find(table, id, &CoinDef::CoinID);
  // Example: Get("") and Get("doge") both return the Bitcoin row.
  return found != table.end() ? *found : table.front();
}

std::span<const CoinDef* const> List() {
  // Each id here must match a row exactly, since a misspelled one would silently become a second
  // Bitcoin entry through Get's fallback. The array is filled once, on the first call to List, and
  // bsv is left out of it.
  static const std::array<const CoinDef*, 9> listed = {&Get("btc"), &Get("bch"),  &Get("dgb"),
                                                       &Get("bc2"), &Get("btcs"), &Get("xec"),
                                                       &Get("ltc"), &Get("bch2"), &Get("fix")};
  // The span views the static array, so it stays valid after the return.
  return listed;
}

}  // namespace orefold::coin
