// Records read from the full node's JSON-RPC answers: the chain, mining,
// network and address figures (the block template is chain::BlockTemplate).
// Plain values with no behaviour; safe to copy between threads. Numbers a node
// leaves out stay zero, texts stay empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace orefold::node {

// Result of "getblockchaininfo".
struct BlockchainInfo {
  std::string chain;
  std::int64_t blocks = 0;
  std::int64_t headers = 0;
  std::string best_block_hash;  // "bestblockhash"
  double difficulty = 0;
  double verification_progress = 0;  // "verificationprogress", 0 to 1
  bool pruned = false;
  bool initial_block_download = false;  // "initialblockdownload"
};

// Result of "getmininginfo". The two maps are filled by multi-algorithm nodes
// and keyed by algorithm name.
struct MiningInfo {
  std::int64_t blocks = 0;
  double difficulty = 0;
  double network_hash_ps = 0;  // "networkhashps"
  std::int64_t pooled_tx = 0;  // "pooledtx"
  std::string chain;
  std::string pow_algo;                             // "pow_algo"
  std::map<std::string, double> difficulties;       // "difficulties"
  std::map<std::string, double> network_hashes_ps;  // "networkhashesps"
};

// Result of "getnetworkinfo".
struct NetworkInfo {
  std::int64_t version = 0;
  std::string sub_version;            // "subversion"
  std::int64_t protocol_version = 0;  // "protocolversion"
  std::int64_t connections = 0;
};

// Result of "validateaddress".
struct AddressInfo {
  bool is_valid = false;  // "isvalid"
  std::string address;
  bool is_script = false;   // "isscript"
  bool is_witness = false;  // "iswitness"
};

}  // namespace orefold::node
