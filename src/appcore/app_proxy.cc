// Proxy mode: one pool connection shared by every miner, each miner working
// in its own slice of the pool's extranonce space; the pool's jobs and
// difficulty are relayed, the shares that meet its difficulty forwarded.
#include <cstdint>

#include "appcore/app.h"
#include "appcore/network_diff.h"
#include "stratum/server.h"
#include "upstream/client.h"
#include "util/hex.h"

namespace orefold::appcore {
namespace {

// The pool's version mask as a number; 0 when the pool offers none.
std::uint32_t PoolVersionMask(const upstream::Client& client) {
  if (!client.VersionRolling()) return 0;
  return util::HexUint32(client.VersionMask()).value_or(0);
}

stratum::ProxyLayout LayoutOf(const upstream::Client& client) {
  return {.upstream_en1 = client.Extranonce1(),
          .extranonce2_size = client.LocalEN2Size(),
          .prefix_bytes = client.PrefixBytes(),
          .version_mask = PoolVersionMask(client)};
}

// Shares go up under the worker this connection authorised, not the miner's
// own name, which the pool never saw.
stratum::ServerHooks ForwardingHooks(std::shared_ptr<upstream::Client> client) {
  stratum::ServerHooks hooks;
  hooks.OnShareForward = [client](const stratum::ForwardedShare& share,
                                  std::function<void(stratum::ForwardVerdict)> done) {
    client->SubmitShareAsync({client->WorkerName(), share.job_id, share.extranonce2, share.ntime,
                              share.nonce, share.version_bits},
                             [done = std::move(done)](upstream::SubmitVerdict verdict) {
                               done({verdict.accepted, std::move(verdict.reason)});
                             });
  };
  return hooks;
}

}  // namespace

Status App::startProxy() {
  const config::Settings settings = config_->Get();
  const config::ProxyConfig& proxy = settings.Proxy;
  if (proxy.URL.empty()) return Fail("proxy URL not configured");
  if (proxy.Split && proxy.Split->Enabled) return startProxySplit(settings);
  if (proxy.PassThrough) return startProxyPassThrough(settings);
  if (proxy.WorkerName.empty()) return Fail("proxy worker name not configured");
  if (log_) {
    log_->Infof("app", "starting stratum (proxy) → {} worker={}", proxy.URL, proxy.WorkerName);
  }
  std::shared_ptr<upstream::Client> client = upstream::NewClient(
      proxy.URL, proxy.WorkerName, proxy.Password.empty() ? "x" : proxy.Password, log_);
  if (auto connected = client->Connect(); !connected) {
    return Fail("upstream connect", connected.error());
  }
  auto server = newServer(settings, nullptr);
  server->SetProxyMode(LayoutOf(*client));
  {
    std::unique_lock lock(svcMu_);
    upstream_ = client;
    stratum_ = server;
  }
  {
    std::lock_guard lock(upstreamJobMu_);
    upstreamJobRelayed_ = false;
  }
  wireStratumCallbacks(*server, ForwardingHooks(client));
  wireUpstreamHooks(client);
  // Read after the hooks are set: a difficulty that came meanwhile is not lost.
  server->SetUpstreamDifficulty(client->UpstreamDifficulty());
  if (auto started = server->Start(); !started) {
    client->Stop();
    std::unique_lock lock(svcMu_);
    upstream_ = nullptr;
    return started;
  }
  if (auto early = client->DrainEarlyJob()) {
    if (log_) log_->Infof("app", "replaying early upstream job {}", early->job_id);
    relayUpstreamJob(*early, /*early=*/true);
  }
  if (const std::string bits = client->LastNBits(); !bits.empty()) {
    updateNetworkDiffFromNBits(bits);
  }
  if (log_) log_->Info("app", "stratum server started (proxy mode)");
  return {};
}

// The hooks run on the client's own thread; the client outlives them (it is
// stopped, which joins that thread, before it goes away).
void App::wireUpstreamHooks(const std::shared_ptr<upstream::Client>& client) {
  upstream::Client* pool = client.get();
  client->SetHooks({
      .OnJob = [this](const stratum::JobParams& job) { relayUpstreamJob(job, /*early=*/false); },
      .OnDifficulty = [this](double difficulty) { onUpstreamDifficulty(difficulty); },
      .OnDisconnect =
          [this](const Error& error) {
            if (log_) {
              log_->Errorf("app", "upstream disconnected: {} (reconnecting...)", error.Message());
            }
          },
      .OnReconnect = [this, pool] { onUpstreamReconnect(*pool); },
      .OnVersionMask = nullptr,  // shared mode keeps the mask granted at the handshake
  });
}

void App::relayUpstreamJob(const stratum::JobParams& job, bool early) {
  std::lock_guard lock(upstreamJobMu_);
  if (early && upstreamJobRelayed_) return;  // a newer job already went out
  if (!early) upstreamJobRelayed_ = true;
  if (auto server = currentServer()) server->BroadcastUpstreamJob(job);
  updateNetworkDiffFromNBits(job.nbits);
  if (job.clean_jobs) countCleanJob(/*announce=*/!early);
}

void App::onUpstreamDifficulty(double difficulty) {
  auto server = currentServer();
  if (!server) return;
  server->SetUpstreamDifficulty(difficulty);
  if (!log_) return;
  for (const auto& miner : server->GetSessions()) {
    log_->Infof("proxy", "[DIFF-CMP] upstream={:.4f} miner={} localVardiff={:.4f}", difficulty,
                miner.worker_name, miner.current_diff);
  }
}

// The pool may have handed out a new extranonce1: every miner reconnects to
// get a slice of the new space.
void App::onUpstreamReconnect(const upstream::Client& client) {
  auto server = currentServer();
  if (!server) return;
  server->UpdateProxyState(LayoutOf(client));
  server->SetUpstreamDifficulty(client.UpstreamDifficulty());
}

// A new block at the pool: one more on the height the page shows.
void App::countCleanJob(bool announce) {
  std::int64_t height = 0;
  {
    std::unique_lock net(netMu_);
    height = ++blockHeight_;
  }
  if (announce) emit("node:new-block", nlohmann::ordered_json{{"height", height}});
}

void App::updateNetworkDiffFromNBits(const std::string& bits) {
  const auto difficulty = networkDiffFromNBits(bits);
  if (!difficulty) return;
  std::unique_lock lock(netMu_);
  networkDiff_ = *difficulty;
}

}  // namespace orefold::appcore
