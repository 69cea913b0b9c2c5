// Split proxy mode: two pools, A and B, between which the split router
// divides the miners' work by the configured percentage, with failover.
#pragma once

#include <memory>

#include "modes/mining_mode.h"

namespace orefold::proxysplit {
struct SplitJob;
}  // namespace orefold::proxysplit

namespace orefold::modes {

class SplitMode final : public MiningMode {
 public:
  using MiningMode::MiningMode;
  ~SplitMode() override;

  Status Start() override;
  Status SwitchPool(const std::string& label) override;

 private:
  void OnJob(const proxysplit::SplitJob& job);
  ModeServices Extra() const override { return {.router = router_}; }
  void StopServices() override;

  std::shared_ptr<proxysplit::Router> router_;
};

}  // namespace orefold::modes
