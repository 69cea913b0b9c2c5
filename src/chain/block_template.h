// The block template as "getblocktemplate" gives it: the transactions, the
// coinbase value and the mandatory coinbase outputs some chains announce. The
// node client fills it; job and block building read it. Plain values with no
// behaviour; safe to copy between threads. Numbers a node leaves out stay zero,
// texts stay empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orefold::chain {

// One transaction of a block template, as the node gave it.
struct TemplateTransaction {
  std::string data;  // "data": raw transaction hex, witness included when it has one
  std::string txid;  // "txid": hash of the transaction without witness, display order
  std::string hash;  // "hash": hash including witness (wtxid), display order
  std::int64_t fee = 0;
  std::int64_t sigops = 0;
  std::int64_t weight = 0;
};

// "payoutscript": the output script a mandatory output must use.
struct PayoutScript {
  std::string hex;
};

// A coinbase output some chains require (miner fund, staking reward).
struct MandatoryOutput {
  std::vector<std::string> addresses;         // "addresses"
  std::int64_t minimum_value = 0;             // "minimumvalue", smallest units
  std::optional<PayoutScript> payout_script;  // "payoutscript"
};

// "coinbasetxn": mandatory coinbase outputs announced with the template.
struct CoinbaseTxnInfo {
  std::optional<MandatoryOutput> miner_fund;       // "minerfund"
  std::optional<MandatoryOutput> staking_rewards;  // "stakingrewards"
};

// Result of "getblocktemplate". Hashes and targets are hex text as written by
// the node (display order).
struct BlockTemplate {
  std::int64_t version = 0;                         // "version"
  std::string previous_block_hash;                  // "previousblockhash"
  std::vector<TemplateTransaction> transactions;    // "transactions"
  std::map<std::string, std::string> coinbase_aux;  // "coinbaseaux"
  std::int64_t coinbase_value = 0;                  // "coinbasevalue", smallest units
  std::string target;                               // "target"
  std::int64_t min_time = 0;                        // "mintime", Unix seconds
  std::vector<std::string> mutable_fields;          // "mutable"
  std::string nonce_range;                          // "noncerange"
  std::int64_t sig_op_limit = 0;                    // "sigoplimit"
  std::int64_t size_limit = 0;                      // "sizelimit"
  std::int64_t weight_limit = 0;                    // "weightlimit"
  std::int64_t cur_time = 0;                        // "curtime", Unix seconds
  std::string bits;                                 // "bits", 8 hex digits
  std::int64_t height = 0;                          // "height"
  std::string default_witness_commitment;           // "default_witness_commitment", script hex
  std::vector<std::string> rules;                   // "rules"
  std::string long_poll_id;                         // "longpollid"
  std::optional<CoinbaseTxnInfo> coinbase_txn;      // "coinbasetxn", absent when not sent
};

}  // namespace orefold::chain
