// Split proxy mode: two pools, A and B, between which the split router
// divides the miners' work by the configured percentage, with failover.
#include "appcore/app.h"
#include "proxysplit/router.h"
#include "stratum/server.h"

namespace orefold::appcore {
namespace {

// Builds one pool's account for the router. An empty password becomes "x", so the router never
// receives an empty one: AccountOf(url, "rig1", "") yields password "x".
proxysplit::PoolAccount AccountOf(std::string url, std::string worker, std::string password) {
  return {std::move(url), std::move(worker), password.empty() ? "x" : std::move(password)};
}

// Shares go to the pool whose job they are on, under that pool's worker.
stratum::ServerHooks SplitForwardingHooks(std::shared_ptr<proxysplit::Router> router) {
  stratum::ServerHooks hooks;
  // Only OnShareForward is set on these hooks. Each forwarded share is handed to the router as a
  // job id, extranonce2, ntime, nonce and version bits, and the router sends it on for that job's
  // pool.
  hooks.OnShareForward = [router](const stratum::ForwardedShare& share,
                                  std::function<void(stratum::ForwardVerdict)> done) {
    // The lambda holds its own shared_ptr to the router, so the router outlives any server call
    // that still reaches this hook.
    router->SubmitShareAsync(
        {share.job_id, share.extranonce2, share.ntime, share.nonce, share.version_bits},
        [done = std::move(done)](upstream::SubmitVerdict verdict) {
          // The router's SubmitVerdict is turned into the server's ForwardVerdict, keeping the
          // accepted flag and moving the reason across.
          done({verdict.accepted, std::move(verdict.reason)});
        });
  };
  return hooks;
}

}  // namespace

Status App::startProxySplit(const config::Settings& settings) {
  const config::ProxyConfig& proxy = settings.Proxy;
  const config::PoolEndpoint& pool_b = proxy.Split->PoolB;
  // Both worker names are checked before any server or router is built, so this failure leaves no
  // services behind.
  if (proxy.WorkerName.empty() || pool_b.WorkerName.empty()) {
    return Fail("hashrate splitting requires a worker name for both pools");
  }
  // Pool A receives percent_a and pool B the rest; a value of 70 logs as 70%/30%.
  const int percent_a = proxy.Split->SplitPercentA;
  if (log_) {
    log_->Infof(
        "app", "starting stratum (split proxy) → A={} worker={} | B={} worker={} split={}%/{}%",
        proxy.URL, proxy.WorkerName, pool_b.URL, pool_b.WorkerName, percent_a, 100 - percent_a);
  }
  // Declared first, so it goes last: the router's hooks use it until the
  // router has stopped.
  auto server = newServer(settings, nullptr);
  // The router hooks capture this raw pointer rather than the shared_ptr.
  stratum::Server* serving = server.get();
  std::shared_ptr<proxysplit::Router> router =
      proxysplit::NewRouter({.pool_a = AccountOf(proxy.URL, proxy.WorkerName, proxy.Password),
                             .pool_b = AccountOf(pool_b.URL, pool_b.WorkerName, pool_b.Password),
                             .split_percent_a = percent_a},
                            log_);
  // The hooks are installed before router->Start, so jobs and pool changes the router reports
  // after starting reach the server.
  router->SetHooks({
      .OnJob = [this, serving](const proxysplit::SplitJob& job) { onSplitJob(*serving, job); },
      .OnActivePool =
          [serving](const std::string& label, double difficulty) {
            serving->SetActivePoolLabel(label);
            serving->SetUpstreamDifficulty(difficulty);
          },
  });
  // The router starts on pool "A". If that fails, the status is returned before stratum_ or
  // proxyRouter_ is touched.
  if (auto started = router->Start("A"); !started) return started;
  // The layout is read only after the router has started, and it configures the server's split
  // mode before the server accepts miners.
  const proxysplit::SplitLayout layout = router->Layout();
  server->SetProxySplitMode(layout.prefix_size, layout.virtual_en2_size, layout.version_mask);
  {
    // Both services are published under svcMu_ before the server starts, so
    // currentServices().router already returns this router.
    std::unique_lock lock(svcMu_);
    stratum_ = server;
    proxyRouter_ = router;
  }
  wireStratumCallbacks(*server, SplitForwardingHooks(router));
  // If the server fails to start, the router is stopped and both services are cleared.
  // SwitchActivePool then reports that splitting is not active.
  if (auto started = server->Start(); !started) {
    router->Stop();
    std::unique_lock lock(svcMu_);
    stratum_ = nullptr;
    proxyRouter_ = nullptr;
    return started;
  }
  if (log_) log_->Info("app", "stratum server started (split proxy mode)");
  return {};
}

void App::onSplitJob(stratum::Server& server, const proxysplit::SplitJob& job) {
  stratum::JobParams folded = job.pool_job;
  folded.coinbase1 = job.coinbase1;
  folded.coinbase2 = job.coinbase2;
  folded.clean_jobs = job.clean;
  server.RegisterAndMaybeBroadcastSplitJob({.id = job.id,
                                            .source_pool = job.pool,
                                            .job = std::move(folded),
                                            .pool_en2_size = job.pool_en2_size,
                                            .pool_difficulty = job.difficulty},
                                           job.broadcast);
  // A job that is not broadcast is only registered with the server. Network difficulty and the
  // clean-job count follow broadcast jobs only.
  if (!job.broadcast) return;
  updateNetworkDiffFromNBits(job.pool_job.nbits);
  if (job.clean) countCleanJob(/*announce=*/true);
}

Status App::SwitchActivePool(const std::string& label) {
  // The router is null outside split mode, and also after a failed start.
  const auto router = currentServices().router;
  if (!router) return Fail("hashrate splitting is not active");
  return router->Switch(label);
}

}  // namespace orefold::appcore
