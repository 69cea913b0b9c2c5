// Pass-through proxy mode: one miner's own pool connection, an upstream pool
// client dedicated to that miner, as the Stratum server sees it. Shares go up
// under the worker name last authorised on the connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "stratum/dedicated_upstream.h"
#include "upstream/client.h"

namespace orefold::modes {

class DedicatedPool final : public stratum::DedicatedUpstream {
 public:
  // `client` is connected and subscribed, not authorised.
  explicit DedicatedPool(std::unique_ptr<upstream::Client> client);
  ~DedicatedPool() override;  // stops the client

  std::string Extranonce1() const override;
  int Extranonce2Size() const override;
  bool VersionRolling() const override;
  std::string VersionMask() const override;
  double Difficulty() const override;

  Result<bool> Authorize(const std::string& worker, const std::string& password) override;
  void SetEvents(stratum::DedicatedUpstreamEvents events) override;
  std::optional<stratum::JobParams> DrainEarlyJob() override;
  void SubmitShare(const stratum::ForwardedShare& share,
                   std::function<void(stratum::ForwardVerdict)> done) override;
  void Stop() override;

 private:
  const std::unique_ptr<upstream::Client> client_;
  mutable std::mutex mu_;
  std::string worker_;  // guarded by mu_: the name the pool authorised last
};

// The pool worker a pass-through miner works under: the miner's own name
// when it is the configured account or one of its workers ("acct" or
// "acct.rig7"); otherwise a worker of the configured account named after the
// miner ("acct.rig7", "acct.0" for a blank name). Without a configured
// account the miner's name goes up unchanged.
std::string PassThroughWorkerName(const std::string& configured, const std::string& miner);

}  // namespace orefold::modes
