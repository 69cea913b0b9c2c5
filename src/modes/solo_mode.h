// Solo mode: the Stratum server fed from the user's own node. New blocks are
// noticed through ZeroMQ (when an endpoint is configured) and by polling; a
// template refresh for the same tip goes out as a job that is not clean.
#pragma once

#include <memory>

#include "modes/mining_mode.h"

namespace orefold::chain {
struct BlockTemplate;
}  // namespace orefold::chain
namespace orefold::node {
class ChainMonitor;
class ZMQSubscriber;
}  // namespace orefold::node

namespace orefold::modes {

class SoloMode final : public MiningMode {
 public:
  using MiningMode::MiningMode;
  ~SoloMode() override;

  Status Start() override;

 private:
  void FetchFirstTemplate(stratum::Server& server);
  void StartBlockWatch();
  // The one gate through which a new block's template reaches the server and
  // the page: whichever of ZeroMQ and polling sees the block first applies it.
  bool ApplyBlockTemplate(chain::BlockTemplate block_template, const char* source);
  void StopServices() override;

  std::shared_ptr<node::ChainMonitor> monitor_;
  std::shared_ptr<node::ZMQSubscriber> zmq_;  // only with a ZeroMQ endpoint
};

}  // namespace orefold::modes
