// Pass-through proxy mode: every miner gets a pool connection of its own,
// opened when it subscribes and authorised under a worker of the configured
// account named after the miner, so the pool credits each device apart.
#include "appcore/app.h"
#include "appcore/dedicated_pool.h"
#include "stratum/server.h"
#include "upstream/client.h"

namespace orefold::appcore {
namespace {

constexpr std::uint32_t kPassThroughVersionMask = 0x1FFFE000;

// Copied by value into each hook below, so every miner connection opened by this server uses the
// URL, worker and password read when the server started.
struct PassThroughAccount {
  std::string url;
  std::string worker;
  std::string password;  // "x" when none was configured
};

// Runs once per miner, from OnMinerSubscribe, and gives each miner a client of its own.
// ConnectNoAuth subscribes without logging in, because the worker name is only known later, when
// the miner authorises in AuthorizeMiner. A failed subscribe comes back as an "upstream subscribe"
// error.
Result<std::shared_ptr<stratum::DedicatedUpstream>> OpenMinerPool(
    const PassThroughAccount& account, const std::shared_ptr<logger::Logger>& log) {
  auto client = upstream::NewClient(account.url, account.worker, account.password, log);
  if (auto connected = client->ConnectNoAuth(); !connected) {
    return Fail("upstream subscribe", connected.error());
  }
  return std::make_shared<DedicatedPool>(std::move(client));
}

Result<bool> AuthorizeMiner(const PassThroughAccount& account,
                            const std::shared_ptr<logger::Logger>& log,
                            stratum::DedicatedUpstream& pool, const std::string& worker,
                            const std::string& password) {
  // The pool sees a worker built from the configured account worker and the miner's own worker
  // name, so the pool credits each device separately.
  const std::string pool_worker = PassThroughWorkerName(account.worker, worker);
  // The miner's own password is used when it sent one. Otherwise the account password is used,
  // which is "x" when none was configured.
  auto allowed = pool.Authorize(pool_worker, password.empty() ? account.password : password);
  // An error, or a login the pool refused (false), is passed back unchanged. Only a granted login
  // is logged.
  if (!allowed || !*allowed) return allowed;
  if (log) {
    log->Infof("proxy", "miner {} → upstream worker {} (en1={} en2={})", worker, pool_worker,
               pool.Extranonce1(), pool.Extranonce2Size());
  }
  return true;
}

}  // namespace

Status App::startProxyPassThrough(const config::Settings& settings) {
  const config::ProxyConfig& proxy = settings.Proxy;
  const PassThroughAccount account{proxy.URL, proxy.WorkerName,
                                   proxy.Password.empty() ? "x" : proxy.Password};
  if (log_) {
    log_->Infof("app", "starting stratum (proxy, pass-through) → {} (per-miner worker identity)",
                account.url);
  }
  auto server = newServer(settings, nullptr);
  server->SetPerMinerMode(kPassThroughVersionMask);
  {
    // stratum_ is published under svcMu_ before the hooks are wired and before Start.
    std::unique_lock lock(svcMu_);
    stratum_ = server;
  }
  stratum::ServerHooks hooks;
  hooks.OnMinerSubscribe = [account, log = log_](const std::string&) {
    return OpenMinerPool(account, log);
  };
  hooks.OnMinerAuthorizeUpstream = [account, log = log_](stratum::DedicatedUpstream& pool,
                                                          const std::string& worker,
                                                          const std::string& password) {
    return AuthorizeMiner(account, log, pool, worker, password);
  };
  // One new block counts once per miner: each connection announces it.
  hooks.OnUpstreamJobInfo = [this](const std::string& nbits, const std::string&, bool clean) {
    // Every dedicated connection reports its jobs, so the network difficulty is refreshed from
    // whichever miner's pool sent the latest nbits.
    updateNetworkDiffFromNBits(nbits);
    if (clean) countCleanJob(/*announce=*/true);
  };
  wireStratumCallbacks(*server, std::move(hooks));
  if (auto started = server->Start(); !started) return started;
  if (log_) log_->Info("app", "stratum server started (proxy pass-through mode)");
  return {};
}

}  // namespace orefold::appcore
