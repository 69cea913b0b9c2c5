// A GoogleMock double of the node's JSON-RPC interface, for components that
// take a NodeRPC (chain monitor, Stratum block submission, application).
#pragma once

#include <gmock/gmock.h>

#include "node/node_rpc.h"

namespace orefold::testing {

// Tests script results with EXPECT_CALL or ON_CALL. Wrapping the mock in NiceMock or StrictMock
// silences or forbids calls nobody expected.
class MockNodeRPC : public node::NodeRPC {
 public:
  MOCK_METHOD(Result<chain::BlockTemplate>, GetBlockTemplate,
              (const std::vector<std::string>& rules, std::stop_token stop), (override));
  // Each method takes the caller's std::stop_token, so a test action can check stop_requested() to
  // model a cancelled request.
  MOCK_METHOD(Status, SubmitBlock, (std::string_view block_hex, std::stop_token stop), (override));
  MOCK_METHOD(Result<std::string>, GetBestBlockHash, (std::stop_token stop), (override));
  MOCK_METHOD(Result<node::BlockchainInfo>, GetBlockchainInfo, (std::stop_token stop), (override));
  MOCK_METHOD(Result<node::MiningInfo>, GetMiningInfo, (std::stop_token stop), (override));
  MOCK_METHOD(Result<node::NetworkInfo>, GetNetworkInfo, (std::stop_token stop), (override));
  MOCK_METHOD(Result<node::AddressInfo>, ValidateAddress,
              (std::string_view address, std::stop_token stop), (override));
  MOCK_METHOD(Status, Ping, (std::stop_token stop), (override));
  // IsConnected is const in the interface, so const must join override in its qualifiers or it
  // would not override.
  MOCK_METHOD(bool, IsConnected, (), (const, override));
  MOCK_METHOD(void, Close, (), (override));
};

}  // namespace orefold::testing
