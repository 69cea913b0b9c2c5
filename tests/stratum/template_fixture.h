// Block templates for tests, shaped like a node's getblocktemplate answer:
// synthetic transactions whose txids are their own double SHA-256 (computed
// here with OpenSSL), an easy regtest target and a witness commitment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "chain/block_template.h"
#include "test_miner.h"

namespace orefold::stratum::testing {

// P2PKH of hash160 62e907b15cbf27d5425399ebf6f0fb50ebb88f18 (the genesis block's key).
inline constexpr const char* kBtcAddress = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
inline constexpr const char* kBtcScriptHex = "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac";
// CashAddr P2PKH of hash160 76a04053bda0a88bda5177b86a15c3b29f559873.
inline constexpr const char* kXecAddress = "ecash:qpm2qsznhks23z7629mms6s4cwef74vcwva87rkuu2";
inline constexpr const char* kXecScriptHex = "76a91476a04053bda0a88bda5177b86a15c3b29f55987388ac";

inline constexpr const char* kPrevHash =
    "0000000011111111222222223333333344444444555555556666666677777777";

inline chain::BlockTemplate MakeTemplate(int tx_count, std::int64_t height = 840000) {
  chain::BlockTemplate tpl;
  tpl.version = 536870912;
  tpl.previous_block_hash = kPrevHash;
  tpl.coinbase_value = 312500000;
  tpl.cur_time = 1700000000;
  tpl.bits = "207fffff";
  tpl.height = height;
  tpl.default_witness_commitment =
      "6a24aa21a9ede2f61c3f71d1defd3fa999dfa36953755c690689799962b48bebd836974e8cf9";
  for (int i = 0; i < tx_count; ++i) {
    chain::TemplateTransaction tx;
    tx.data = "02000000" + ToHex(ByteVec(40, static_cast<std::uint8_t>(i + 1))) + "00000000";
    tx.txid = DisplayHex(Sha256d(FromHex(tx.data)));
    tx.hash = tx.txid;
    tpl.transactions.push_back(std::move(tx));
  }
  return tpl;
}

inline std::shared_ptr<const chain::BlockTemplate> SharedTemplate(int tx_count,
                                                                  std::int64_t height = 840000) {
  return std::make_shared<const chain::BlockTemplate>(MakeTemplate(tx_count, height));
}

}  // namespace orefold::stratum::testing
