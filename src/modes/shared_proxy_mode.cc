#include "modes/shared_proxy_mode.h"

#include <cstdint>

#include "stratum/server.h"
#include "upstream/client.h"
#include "util/hex.h"

namespace orefold::modes {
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

SharedProxyMode::~SharedProxyMode() {
  Stop();
}

Status SharedProxyMode::Start() {
  const config::ProxyConfig& proxy = settings_.Proxy;
  if (proxy.WorkerName.empty()) return Fail("proxy worker name not configured");
  if (env_.log) {
    env_.log->Infof("app", "starting stratum (proxy) → {} worker={}", proxy.URL, proxy.WorkerName);
  }
  auto client = upstream::NewClient(proxy.URL, proxy.WorkerName,
                                    proxy.Password.empty() ? "x" : proxy.Password, env_.log);
  if (auto connected = client->Connect(); !connected) {
    return Fail("upstream connect", connected.error());
  }
  pool_ = std::move(client);
  auto server = NewServer(nullptr);
  server->SetProxyMode(LayoutOf(*pool_));
  SetServer(server);
  env_.attach_hooks(*server, ForwardingHooks(pool_));
  AttachPoolHooks();
  // Read after the hooks are set: a difficulty that came meanwhile is not lost.
  server->SetUpstreamDifficulty(pool_->UpstreamDifficulty());
  if (auto started = server->Start(); !started) return started;
  if (auto early = pool_->DrainEarlyJob()) {
    if (env_.log) env_.log->Infof("app", "replaying early upstream job {}", early->job_id);
    RelayJob(*early, /*early=*/true);
  }
  if (const std::string bits = pool_->LastNBits(); !bits.empty()) {
    env_.chain->SetDifficultyFromBits(bits);
  }
  if (env_.log) env_.log->Info("app", "stratum server started (proxy mode)");
  return {};
}

// The hooks run on the client's own thread; the client is stopped, which
// joins that thread, before the mode goes away.
void SharedProxyMode::AttachPoolHooks() {
  pool_->SetHooks({
      .OnJob = [this](const stratum::JobParams& job) { RelayJob(job, /*early=*/false); },
      .OnDifficulty = [this](double difficulty) { OnPoolDifficulty(difficulty); },
      .OnDisconnect =
          [log = env_.log](const Error& error) {
            if (log)
              log->Errorf("app", "upstream disconnected: {} (reconnecting...)", error.Message());
          },
      .OnReconnect = [this] { OnPoolReconnect(); },
      .OnVersionMask = nullptr,  // shared mode keeps the mask granted at the handshake
  });
}

void SharedProxyMode::RelayJob(const stratum::JobParams& job, bool early) {
  std::lock_guard lock(relay_mu_);
  if (early && job_relayed_) return;  // a newer job already went out
  if (!early) job_relayed_ = true;
  Server()->BroadcastUpstreamJob(job);
  env_.chain->SetDifficultyFromBits(job.nbits);
  if (!job.clean_jobs) return;
  const std::int64_t height = env_.chain->CountPoolBlock();
  if (!early) env_.announce_block(height);
}

void SharedProxyMode::OnPoolDifficulty(double difficulty) {
  Server()->SetUpstreamDifficulty(difficulty);
  if (!env_.log) return;
  for (const auto& miner : Server()->GetSessions()) {
    env_.log->Infof("proxy", "[DIFF-CMP] upstream={:.4f} miner={} localVardiff={:.4f}", difficulty,
                    miner.worker_name, miner.current_diff);
  }
}

// The pool may have handed out a new extranonce1: every miner reconnects to
// get a slice of the new space.
void SharedProxyMode::OnPoolReconnect() {
  Server()->UpdateProxyState(LayoutOf(*pool_));
  Server()->SetUpstreamDifficulty(pool_->UpstreamDifficulty());
}

void SharedProxyMode::StopServices() {
  if (pool_) pool_->Stop();
}

}  // namespace orefold::modes
