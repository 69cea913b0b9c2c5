// The full node's JSON-RPC operations as an interface, so that the chain
// monitor, the Stratum server and the application can be given the real
// Client or a test double. Implementations must be safe to call from any
// thread at the same time.
//
// Every call may be given a stop token: when it is signalled the call gives up
// within about a second (an in-flight request is aborted, a back-off sleep is
// cut short) and returns an error.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chain/block_template.h"
#include "node/records.h"
#include "util/error.h"

namespace orefold::node {

class NodeRPC {
 public:
  virtual ~NodeRPC() = default;

  // "getblocktemplate" with {"rules": rules}.
  virtual Result<chain::BlockTemplate> GetBlockTemplate(const std::vector<std::string>& rules,
                                                        std::stop_token stop = {}) = 0;
  // "submitblock". A non-empty reject reason fails with "block rejected: <reason>".
  virtual Status SubmitBlock(std::string_view block_hex, std::stop_token stop = {}) = 0;
  virtual Result<std::string> GetBestBlockHash(std::stop_token stop = {}) = 0;
  virtual Result<BlockchainInfo> GetBlockchainInfo(std::stop_token stop = {}) = 0;
  virtual Result<MiningInfo> GetMiningInfo(std::stop_token stop = {}) = 0;
  virtual Result<NetworkInfo> GetNetworkInfo(std::stop_token stop = {}) = 0;
  virtual Result<AddressInfo> ValidateAddress(std::string_view address,
                                              std::stop_token stop = {}) = 0;
  // Reachability and login probe ("getbestblockhash"); only its error matters.
  virtual Status Ping(std::stop_token stop = {}) = 0;
  // Last known reachability: false after a transport failure, true after any parsed answer.
  virtual bool IsConnected() const = 0;
  // Drops idle keep-alive connections.
  virtual void Close() = 0;
};

}  // namespace orefold::node
