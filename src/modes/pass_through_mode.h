// Pass-through proxy mode: every miner gets a pool connection of its own,
// opened when it subscribes and authorised under a worker of the configured
// account named after the miner, so the pool credits each device apart.
#pragma once

#include "modes/mining_mode.h"

namespace orefold::modes {

class PassThroughMode final : public MiningMode {
 public:
  using MiningMode::MiningMode;
  ~PassThroughMode() override;

  Status Start() override;
};

}  // namespace orefold::modes
