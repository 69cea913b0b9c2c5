/*
 * Adapts one upstream::Client, switched to per-miner mode at construction, into a single miner's
 * dedicated pool connection. The stratum side reads the session parameters straight from the
 * client and attaches its events through SetEvents. Authorize records the worker name that
 * SubmitShare later sends. The client is stopped on Stop and again on destruction.
 */
#include "modes/dedicated_pool.h"

#include <string_view>

#include "util/text.h"

namespace orefold::modes {

DedicatedPool::DedicatedPool(std::unique_ptr<upstream::Client> client)
    : client_(std::move(client)) {
  client_->SetPerMinerMode();
}

DedicatedPool::~DedicatedPool() {
  client_->Stop();
}

std::string DedicatedPool::Extranonce1() const {
  return client_->Extranonce1();
}
int DedicatedPool::Extranonce2Size() const {
  return client_->Extranonce2Size();
}
bool DedicatedPool::VersionRolling() const {
  return client_->VersionRolling();
}
std::string DedicatedPool::VersionMask() const {
  return client_->VersionMask();
}
double DedicatedPool::Difficulty() const {
  return client_->UpstreamDifficulty();
}

Result<bool> DedicatedPool::Authorize(const std::string& worker, const std::string& password) {
  auto allowed = client_->AuthorizeWorker(worker, password);
  // The worker is stored only when the pool accepted it. An error or a refusal keeps the previous
  // name, which is empty until the first success.
  if (allowed && *allowed) {
    std::lock_guard lock(mu_);
    worker_ = worker;
  }
  return allowed;
}

void DedicatedPool::SetEvents(stratum::DedicatedUpstreamEvents events) {
  client_->SetHooks({
      .OnJob = std::move(events.OnJob),
      .OnDifficulty = std::move(events.OnDifficulty),
      .OnDisconnect =
          [on_disconnect = std::move(events.OnDisconnect)](const Error& error) {
            // The client reports an Error, but the stratum side's handler takes only its message
            // text. An unset handler is skipped.
            if (on_disconnect) on_disconnect(error.Message());
          },
      .OnReconnect = std::move(events.OnReconnect),
      .OnVersionMask = std::move(events.OnVersionMask),
  });
}

std::optional<stratum::JobParams> DedicatedPool::DrainEarlyJob() {
  return client_->DrainEarlyJob();
}

void DedicatedPool::SubmitShare(const stratum::ForwardedShare& share,
                                std::function<void(stratum::ForwardVerdict)> done) {
  // The name is copied under the lock, so a concurrent Authorize cannot change it during the
  // asynchronous submit.
  std::string worker;
  {
    std::lock_guard lock(mu_);
    worker = worker_;
  }
  client_->SubmitShareAsync({std::move(worker), share.job_id, share.extranonce2, share.ntime,
                             share.nonce, share.version_bits},
                            [done = std::move(done)](upstream::SubmitVerdict verdict) {
                              // The client's verdict is repacked into the stratum side's type,
                              // moving its reason string.
                              done({verdict.accepted, std::move(verdict.reason)});
                            });
}

void DedicatedPool::Stop() {
  client_->Stop();
}

// For example, with configured "acct", the miner "rig1" becomes "acct.rig1", "acct.rig1" stays as
// it is, and "  " becomes "acct.0". An empty configured name always passes the miner's name
// through.
std::string PassThroughWorkerName(const std::string& configured, const std::string& miner) {
  if (configured.empty() || miner == configured || miner.starts_with(configured + ".")) {
    return miner;
  }
  const std::string_view own = util::TrimSpace(miner);
  // Trimming applies only here, so a name passed through unchanged above keeps any surrounding
  // spaces.
  return configured + "." + std::string(own.empty() ? "0" : own);
}

}  // namespace orefold::modes
