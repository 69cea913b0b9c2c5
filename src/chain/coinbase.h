// The coinbase transaction of a solo job, split around the extranonce gap into
// the two hex halves miners receive. Legacy serialisation (the form whose
// double SHA-256 is the txid); the witness is added only when a block is
// assembled. Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chain/block_template.h"
#include "coin/coins.h"
#include "util/error.h"
#include "util/hex.h"

namespace orefold::chain {

// The coinbase tag is cut to this many bytes.
inline constexpr std::size_t kMaxCoinbaseTagBytes = 80;

struct CoinbaseRequest {
  const coin::CoinDef* coin = nullptr;  // must not be null
  std::string_view payout_address;
  std::string_view tag;  // written raw after the height push
  int extranonce1_size = 4;
  int extranonce2_size = 4;
};

struct CoinbaseParts {
  std::string coinbase1;  // hex: up to and including the script prefix
  std::string coinbase2;  // hex: input sequence, outputs, lock time
};

// Errors: "address to script: %w", "miner fund script: %w", "staking reward
// script: %w", "witness commitment: %w", "coinbase script too long: %d bytes".
Result<CoinbaseParts> BuildCoinbase(const BlockTemplate& tpl, const CoinbaseRequest& request);

// BIP34: the block height as a minimal script-number push (1..16 as OP_1..OP_16).
util::Bytes HeightPush(std::int64_t height);

// The script a mandatory output pays: its payout script, else its first
// address. Error: "no script or address available for mandatory output".
Result<util::Bytes> MandatoryOutputScript(const coin::CoinDef& coin, const MandatoryOutput& output);

}  // namespace orefold::chain
