/*
 * Runs split proxy mode. Start first requires a worker name for both pools, then creates the
 * server. Next it builds a router over pools A and B with the configured percentage for A, hooks
 * the router's jobs and pool changes into the server, and starts the router on pool A. The server
 * is set to the router's layout and given the share-forwarding hooks only after that, and is
 * started last. Each router job is folded into a server job. SwitchPool hands the label to the
 * router, and StopServices stops the router after the server.
 */
#include "modes/split_mode.h"

#include "proxysplit/router.h"
#include "stratum/server.h"

namespace orefold::modes {
namespace {

// An empty password becomes "x". For example, AccountOf(url, "w", "") yields password "x", while a
// non-empty password is moved through unchanged.
proxysplit::PoolAccount AccountOf(std::string url, std::string worker, std::string password) {
  return {std::move(url), std::move(worker), password.empty() ? "x" : std::move(password)};
}

// Shares go to the pool whose job they are on, under that pool's worker.
stratum::ServerHooks SplitForwardingHooks(std::shared_ptr<proxysplit::Router> router) {
  stratum::ServerHooks hooks;
  hooks.OnShareForward = [router](const stratum::ForwardedShare& share,
                                  std::function<void(stratum::ForwardVerdict)> done) {
    // The share carries no worker name; the router picks the pool and the worker from the job id.
    router->SubmitShareAsync(
        {share.job_id, share.extranonce2, share.ntime, share.nonce, share.version_bits},
        [done = std::move(done)](upstream::SubmitVerdict verdict, int pool) {
          // A negative pool index from the router is reported as kNoPool; any other index is
          // passed on as the pool that judged the share.
          done({verdict.accepted, std::move(verdict.reason),
                pool < 0 ? stratum::ForwardVerdict::kNoPool : pool});
        });
  };
  return hooks;
}

}  // namespace

SplitMode::~SplitMode() {
  Stop();
}

Status SplitMode::Start() {
  const config::ProxyConfig& proxy = settings_.Proxy;
  const config::PoolEndpoint& pool_b = proxy.Split->PoolB;
  if (proxy.WorkerName.empty() || pool_b.WorkerName.empty()) {
    return Fail("hashrate splitting requires a worker name for both pools");
  }
  const int percent_a = proxy.Split->SplitPercentA;
  if (env_.log) {
    env_.log->Infof(
        "app", "starting stratum (split proxy) → A={} worker={} | B={} worker={} split={}%/{}%",
        proxy.URL, proxy.WorkerName, pool_b.URL, pool_b.WorkerName, percent_a, 100 - percent_a);
  }
  // The server is set first: the router's hooks use it until the router has stopped.
  SetServer(NewServer(nullptr));
  // The active-pool hook keeps only this raw pointer. The mode keeps the server, and StopServices
  // stops the router, so the hook cannot outlive the server.
  stratum::Server* serving = Server().get();
  router_ =
      proxysplit::NewRouter({.pool_a = AccountOf(proxy.URL, proxy.WorkerName, proxy.Password),
                             .pool_b = AccountOf(pool_b.URL, pool_b.WorkerName, pool_b.Password),
                             .split_percent_a = percent_a},
                            env_.log);
  router_->SetHooks({
      .OnJob = [this](const proxysplit::SplitJob& job) { OnJob(job); },
      .OnActivePool =
          [serving](const std::string& label, double difficulty) {
            serving->SetActivePoolLabel(label);
            serving->SetUpstreamDifficulty(difficulty);
          },
  });
  // The router starts on pool A. If that fails, the error is returned before the server is
  // configured or started.
  if (auto started = router_->Start("A"); !started) return started;
  // The prefix size, the virtual extranonce2 size and the version mask are only known once the
  // router has connected.
  const proxysplit::SplitLayout layout = router_->Layout();
  serving->SetProxySplitMode(layout.prefix_size, layout.virtual_en2_size, layout.version_mask);
  env_.attach_hooks(*serving, SplitForwardingHooks(router_));
  if (auto started = serving->Start(); !started) return started;
  if (env_.log) env_.log->Info("app", "stratum server started (split proxy mode)");
  return {};
}

void SplitMode::OnJob(const proxysplit::SplitJob& job) {
  // The pool's job is copied, and its coinbase halves and clean flag are replaced by the router's.
  stratum::JobParams folded = job.pool_job;
  folded.coinbase1 = job.coinbase1;
  folded.coinbase2 = job.coinbase2;
  folded.clean_jobs = job.clean;
  // Every job is registered with the server; only when job.broadcast is set is it also sent to the
  // miners.
  Server()->RegisterAndMaybeBroadcastSplitJob({.id = job.id,
                                               .source_pool = job.pool,
                                               .job = std::move(folded),
                                               .pool_en2_size = job.pool_en2_size,
                                               .pool_difficulty = job.difficulty},
                                              job.broadcast);
  // The network difficulty and the block count follow only jobs that were broadcast, so an
  // unbroadcast job from the other pool changes neither.
  if (!job.broadcast) return;
  env_.chain->SetDifficultyFromBits(job.pool_job.nbits);
  if (job.clean) env_.announce_block(env_.chain->CountPoolBlock());
}

Status SplitMode::SwitchPool(const std::string& label) {
  // After Stop, or before Start has built the router, the answer matches the base class's refusal.
  if (Stopped() || !router_) return Fail("hashrate splitting is not active");
  return router_->Switch(label);
}

void SplitMode::StopServices() {
  if (router_) router_->Stop();
}

}  // namespace orefold::modes
