// The built-in table of the coins Orefold can mine: one CoinDef per coin, keyed by a short
// lower-case id. Everything that differs between the supported chains lives in the record:
// address formats, the node's default port and user, getblocktemplate rules, coinbase extras.
//
// The table is built once, on first use (thread-safe static initialisation), and never changes;
// the records are shared read-only values that any thread may read without locking.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orefold::coin {

// Members without a default carry `{}` so that rows written with designated initialisers may
// leave them out without a compiler warning.
struct CoinDef {
  std::string Name{};             // display name, also used in messages
  std::string Symbol{};           // ticker, upper case
  std::string CoinID{};           // table and configuration key, lower case
  bool SegWit = false;            // coinbases carry the template's witness commitment
  std::string Bech32HRP{};        // native SegWit address prefix; empty: none
  std::string CashAddrPrefix{};   // empty: no CashAddr; set: CashAddr is tried first
  std::uint8_t P2PKHVersion = 0;  // Base58Check version byte of P2PKH addresses
  std::uint8_t P2SHVersion = 0;   // Base58Check version byte of P2SH addresses
  char P2PKHPrefixChar = 0;       // first character of Base58 P2PKH addresses; 0: rule not used
  char P2SHPrefixChar = 0;        // likewise for P2SH
  std::int64_t DefaultRPCPort = 0;
  std::string DefaultRPCUsername{};     // tried last by local node detection
  std::vector<std::string> GBTRules{};  // "rules" of getblocktemplate
  std::int64_t TargetBlockTimeSec = 0;  // for reference only
  std::string MiningAlgo{};       // multi-algorithm chains: the name difficulty is reported under
  bool HasMinerFund = false;      // the template may carry a mandatory miner-fund output
  bool HasStakingReward = false;  // likewise a mandatory staking-reward output
};

// The record of `id` (exact, case-sensitive match). An unknown or empty id gives Bitcoin ("btc").
// The reference stays valid for the life of the program.
const CoinDef& Get(std::string_view id);

// The nine coins offered for selection, in fixed order: btc, bch, dgb, bc2, btcs, xec, ltc, bch2,
// fix. Bitcoin SV ("bsv") is in the table but not listed: it is chosen only by writing its id into
// the configuration. The pointers are the records Get returns.
std::span<const CoinDef* const> List();

}  // namespace orefold::coin
