/*
 * Builds the connection page's pool figures from the live services that PoolSources hands out on
 * each call. A pool test creates its own upstream client, hooks its first job into a FirstJob
 * signal, probes, and always stops the client. The status and diagnostics calls choose a summary
 * by which of the server, the single pool client and the split router exist.
 */
#include "appcore/pool_operations.h"

#include <atomic>
#include <chrono>
#include <future>

#include "appcore/secrets.h"
#include "modes/network_diff.h"
#include "proxysplit/router.h"
#include "stratum/server.h"
#include "upstream/client.h"

namespace orefold::appcore {
namespace {

constexpr auto kFirstJobWait = std::chrono::seconds(3);

// A one-slot signal the client's I/O thread posts to without ever blocking.
class FirstJob {
 public:
  void Post() {
    // The exchange lets only the first job set the promise; a second set_value would throw
    // std::future_error.
    if (!posted_.exchange(true)) arrived_.set_value();
  }
  // The wait's outcome is ignored: after the limit the probe reports whatever the client has so
  // far.
  void Wait(std::chrono::milliseconds limit) { future_.wait_for(limit); }

 private:
  std::atomic<bool> posted_{false};
  std::promise<void> arrived_;
  // Declared after arrived_, so the promise exists when the future is taken from it.
  std::future<void> future_ = arrived_.get_future();
};

// Connects, waits briefly for a job, and describes what the pool offered.
PoolTest ProbePool(upstream::Client& client, FirstJob& first_job) {
  if (auto connected = client.Connect(); !connected) {
    return {.connected = false, .error = connected.error().Message()};
  }
  first_job.Wait(kFirstJobWait);
  PoolTest out{.connected = true,
               .extranonce1 = client.Extranonce1(),
               .extranonce2_size = client.Extranonce2Size(),
               .local_en2_size = client.LocalEN2Size(),
               .upstream_diff = client.UpstreamDifficulty()};
  const std::string bits = client.LastNBits();
  // Without a job's nBits, lastNBits and networkDiff stay absent.
  if (bits.empty()) return out;
  out.last_nbits = bits;
  out.network_diff = modes::NetworkDiffFromNBits(bits);
  return out;
}

SplitPoolState PoolStateOf(const proxysplit::PoolStatus& pool) {
  return {.connected = pool.connected,
          .authorized = pool.authorized,
          .upstream_diff = pool.upstream_diff,
          .healthy = pool.healthy};
}

UpstreamStatus SplitStatus(const proxysplit::RouterStatus& status) {
  const auto& [a, b] = status.pools;
  // The split proxy counts as connected when either pool is.
  return {.connected = a.connected || b.connected,
          .split = true,
          .active_pool = status.active_pool,
          .split_percent_a = status.split_percent_a,
          .pool_a = PoolStateOf(a),
          .pool_b = PoolStateOf(b),
          .mode = "proxy"};
}

UpstreamStatus SingleStatus(const upstream::Client& client) {
  return {.connected = client.IsConnected(),
          .authorized = client.IsAuthorized(),
          .extranonce1 = client.Extranonce1(),
          .upstream_diff = client.UpstreamDifficulty(),
          .mode = "proxy"};
}

UpstreamStatus PassThroughStatus(const stratum::Server* server) {
  const std::size_t miners = server ? server->SessionCount() : 0;
  // Pass-through has no pool link of its own here, so connected means the server runs and holds at
  // least one miner session.
  return {.connected = server && server->IsRunning() && miners > 0,
          .pass_through = true,
          .miner_count = static_cast<std::int64_t>(miners),
          .mode = "proxy"};
}

SplitDiagnostics SplitDiagnosticsOf(const proxysplit::RouterStatus& status) {
  SplitDiagnostics out{.active_pool = status.active_pool,
                       .split_percent_a = status.split_percent_a,
                       .shares_fwd_a = status.pools[0].shares_fwd,
                       .shares_fwd_b = status.pools[1].shares_fwd,
                       .switch_count = status.switch_count,
                       .pool_a_healthy = status.pools[0].healthy,
                       .pool_b_healthy = status.pools[1].healthy};
  // A zero time point means no switch yet and leaves lastSwitchAt absent; otherwise the seconds
  // since its clock's epoch are reported.
  if (status.last_switch_at.time_since_epoch().count() > 0) {
    out.last_switch_at =
        std::chrono::duration_cast<std::chrono::seconds>(status.last_switch_at.time_since_epoch())
            .count();
  }
  return out;
}

}  // namespace

PoolOperations::PoolOperations(PoolSources sources) : sources_(std::move(sources)) {}

PoolTest PoolOperations::TestUpstreamConnection(const std::string& url, const std::string& worker,
                                     const std::string& password) {
  // The saved password of this URL is handed to UnmaskSecret alongside the given one, so the
  // masked form the page shows can stand for it.
  const std::string secret =
      UnmaskSecret(password, SavedPoolPassword(sources_.settings().Proxy, url));
  auto client = upstream::NewClient(url, worker, secret, sources_.log());
  // Shared so that the hook held by the client keeps the signal alive for a job posted after this
  // call returns.
  auto first_job = std::make_shared<FirstJob>();
  upstream::ClientHooks hooks;
  hooks.OnJob = [first_job](const upstream::JobParams&) { first_job->Post(); };
  client->SetHooks(std::move(hooks));
  PoolTest out = ProbePool(*client, *first_job);
  // On every path: a failed handshake must not leave a reader or a redial behind.
  client->Stop();
  return out;
}

UpstreamStatus PoolOperations::GetUpstreamStatus() const {
  const auto [server, pool, router] = sources_.services();
  // Order matters: a split router wins, then pass-through from the settings, then the single pool
  // client. With none, the mode falls back to "solo" when unset.
  if (router) return SplitStatus(router->GetStatus());
  const config::Settings settings = sources_.settings();
  if (settings.MiningMode == "proxy" && settings.Proxy.PassThrough) {
    return PassThroughStatus(server.get());
  }
  if (pool) return SingleStatus(*pool);
  return {.connected = false,
          .mode = settings.MiningMode.empty() ? "solo" : settings.MiningMode};
}

ProxyReport PoolOperations::GetProxyDiagnostics() const {
  const auto [server, pool, router] = sources_.services();
  // Outside proxy mode the empty report serializes as "enabled" false.
  if (!server || !server->IsProxyMode()) return {};
  ProxyReport out{.counters = server->GetProxyDiagnostics()};
  if (router) out.split = SplitDiagnosticsOf(router->GetStatus());
  return out;
}

}  // namespace orefold::appcore
