// Shared proxy mode: one pool connection shared by every miner, each miner
// working in its own slice of the pool's extranonce space; the pool's jobs and
// difficulty are relayed, the shares that meet its difficulty forwarded under
// the configured worker.
#pragma once

#include <memory>
#include <mutex>

#include "modes/mining_mode.h"

namespace orefold::stratum {
struct JobParams;
}  // namespace orefold::stratum

namespace orefold::modes {

class SharedProxyMode final : public MiningMode {
 public:
  using MiningMode::MiningMode;
  ~SharedProxyMode() override;

  Status Start() override;

 private:
  void AttachPoolHooks();
  // Broadcasts a pool job; an early job (one that came before the hooks were
  // set) only while no newer job went out.
  void RelayJob(const stratum::JobParams& job, bool early);
  void OnPoolDifficulty(double difficulty);
  void OnPoolReconnect();
  ModeServices Extra() const override { return {.pool = pool_}; }
  void StopServices() override;

  std::shared_ptr<upstream::Client> pool_;
  std::mutex relay_mu_;       // orders the pool's job relays
  bool job_relayed_ = false;  // guarded by relay_mu_: a hook job went out
};

}  // namespace orefold::modes
