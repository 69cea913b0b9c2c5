/*
 * Runs pass-through proxy mode. The server is put into per-miner mode, and the mode reacts only
 * through server hooks. When a miner subscribes, a fresh upstream client is opened and subscribed
 * without authorising, then wrapped in a DedicatedPool. When the miner authorises, its name is
 * mapped to a pool worker and authorised on that miner's own connection. Job info from each
 * connection updates the network difficulty, and a clean job counts and announces a block. The
 * hooks copy the account and the shared pointers they need, so they do not reach back into the
 * mode object.
 */
#include "modes/pass_through_mode.h"

#include "modes/dedicated_pool.h"
#include "stratum/server.h"
#include "upstream/client.h"

namespace orefold::modes {
namespace {

constexpr std::uint32_t kPassThroughVersionMask = 0x1FFFE000;

struct PassThroughAccount {
  std::string url;
  std::string worker;
  std::string password;  // "x" when none was configured
};

Result<std::shared_ptr<stratum::DedicatedUpstream>> OpenMinerPool(
    const PassThroughAccount& account, const std::shared_ptr<logger::Logger>& log) {
  // Each call opens a new connection, one per subscribing miner. If the subscribe fails, the error
  // is wrapped as "upstream subscribe" and the server gets no pool.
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
  const std::string pool_worker = PassThroughWorkerName(account.worker, worker);
  // A miner that sends a blank password is authorised with the configured one, which is itself "x"
  // when none was set.
  auto allowed = pool.Authorize(pool_worker, password.empty() ? account.password : password);
  // A pool error or a refusal is passed back unchanged; only an accepted authorisation is logged.
  if (!allowed || !*allowed) return allowed;
  if (log) {
    log->Infof("proxy", "miner {} → upstream worker {} (en1={} en2={})", worker, pool_worker,
               pool.Extranonce1(), pool.Extranonce2Size());
  }
  return true;
}

}  // namespace

PassThroughMode::~PassThroughMode() {
  // Stop is idempotent, and this mode has nothing but the server to stop.
  Stop();
}

Status PassThroughMode::Start() {
  const config::ProxyConfig& proxy = settings_.Proxy;
  const PassThroughAccount account{proxy.URL, proxy.WorkerName,
                                   proxy.Password.empty() ? "x" : proxy.Password};
  if (env_.log) {
    env_.log->Infof("app",
                    "starting stratum (proxy, pass-through) → {} (per-miner worker identity)",
                    account.url);
  }
  // The server gets no node client: blocks reach the pool along with the shares.
  auto server = NewServer(nullptr);
  server->SetPerMinerMode(kPassThroughVersionMask);
  // The server is stored before the hooks are attached and before it starts.
  SetServer(server);
  stratum::ServerHooks hooks;
  hooks.OnMinerSubscribe = [account, log = env_.log](const std::string&) {
    return OpenMinerPool(account, log);
  };
  hooks.OnMinerAuthorizeUpstream = [account, log = env_.log](stratum::DedicatedUpstream& pool,
                                                             const std::string& worker,
                                                             const std::string& password) {
    return AuthorizeMiner(account, log, pool, worker, password);
  };
  // One new block counts once per miner: each connection announces it.
  hooks.OnUpstreamJobInfo = [chain = env_.chain, announce = env_.announce_block](
                                const std::string& nbits, const std::string&, bool clean) {
    // The difficulty follows every job's nbits, clean or not.
    chain->SetDifficultyFromBits(nbits);
    if (clean) announce(chain->CountPoolBlock());
  };
  env_.attach_hooks(*server, std::move(hooks));
  // If the server fails to start, its status is returned as is; no pools are open yet, because
  // none opens until a miner subscribes.
  if (auto started = server->Start(); !started) return started;
  if (env_.log) env_.log->Info("app", "stratum server started (proxy pass-through mode)");
  return {};
}

}  // namespace orefold::modes
