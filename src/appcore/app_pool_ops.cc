// The connection page's pool operations: testing a pool with a client of its
// own, and reading the state of the running pool connections and the proxy's
// share counters.
#include <atomic>
#include <chrono>
#include <future>

#include "appcore/app.h"
#include "appcore/secrets.h"
#include "modes/network_diff.h"
#include "proxysplit/router.h"
#include "stratum/server.h"
#include "upstream/client.h"

namespace orefold::appcore {
namespace {

using Json = nlohmann::ordered_json;

// Upper bound on how long ProbePool waits for a job after connecting. When no job arrives in time,
// the probe still answers, just without lastNBits or networkDiff.
constexpr auto kFirstJobWait = std::chrono::seconds(3);

// A one-slot signal the client's I/O thread posts to without ever blocking.
class FirstJob {
 public:
  // exchange lets only the first Post reach the promise. Setting a promise's value a second time
  // would throw, and jobs keep arriving on the I/O thread.
  void Post() {
    if (!posted_.exchange(true)) arrived_.set_value();
  }
  // Returns either on the first job or when the limit runs out. The outcome of the wait is ignored
  // because the caller reads the client's state either way.
  void Wait(std::chrono::milliseconds limit) { future_.wait_for(limit); }

 private:
  std::atomic<bool> posted_{false};
  std::promise<void> arrived_;
  // Must be declared after arrived_: members are initialised in declaration order, and get_future
  // needs the promise already built.
  std::future<void> future_ = arrived_.get_future();
};

// Connects, waits briefly for a job, and describes what the pool offered.
Json ProbePool(upstream::Client& client, FirstJob& first_job) {
  // A failed connect returns at once with the error message and skips the job wait.
  if (auto connected = client.Connect(); !connected) {
    return Json{{"connected", false}, {"error", connected.error().Message()}};
  }
  first_job.Wait(kFirstJobWait);
  Json out{{"connected", true},
           {"extranonce1", client.Extranonce1()},
           {"extranonce2Size", client.Extranonce2Size()},
           {"localEN2Size", client.LocalEN2Size()},
           {"upstreamDiff", client.UpstreamDifficulty()}};
  const std::string bits = client.LastNBits();
  // Without nbits, neither lastNBits nor networkDiff is added. If nbits cannot be converted,
  // lastNBits is still reported but networkDiff is not.
  if (bits.empty()) return out;
  out["lastNBits"] = bits;
  if (const auto difficulty = modes::NetworkDiffFromNBits(bits)) out["networkDiff"] = *difficulty;
  return out;
}

Json PoolJson(const proxysplit::PoolStatus& pool) {
  return Json{{"connected", pool.connected},
              {"authorized", pool.authorized},
              {"upstreamDiff", pool.upstream_diff},
              {"healthy", pool.healthy}};
}

Json SplitStatusJson(const proxysplit::RouterStatus& status) {
  // pools holds pool A then pool B. The split as a whole counts as connected when either pool is.
  const auto& [a, b] = status.pools;
  return Json{{"connected", a.connected || b.connected},
              {"mode", "proxy"},
              {"split", true},
              {"activePool", status.active_pool},
              {"splitPercentA", status.split_percent_a},
              {"poolA", PoolJson(a)},
              {"poolB", PoolJson(b)}};
}

Json SingleStatusJson(const upstream::Client& client) {
  return Json{{"connected", client.IsConnected()},
              {"authorized", client.IsAuthorized()},
              {"extranonce1", client.Extranonce1()},
              {"upstreamDiff", client.UpstreamDifficulty()},
              {"mode", "proxy"}};
}

// A null server reports zero miners. Connected needs a running server with at least one session,
// since each miner has its own pool connection: a running server with no miners reads as not
// connected.
Json PassThroughStatusJson(const stratum::Server* server) {
  const std::size_t miners = server ? server->SessionCount() : 0;
  return Json{{"connected", server && server->IsRunning() && miners > 0},
              {"passThrough", true},
              {"minerCount", miners},
              {"mode", "proxy"}};
}

Json DiagnosticsJson(const stratum::ProxyDiagnostics& d) {
  // Built as an object so an empty map serialises as {} rather than null.
  Json miner_diffs = Json::object();
  for (const auto& [worker, difficulty] : d.miner_diffs) miner_diffs[worker] = difficulty;
  return Json{{"enabled", true},
              {"sharesIn", d.shares_in},
              {"sharesFwd", d.shares_fwd},
              {"sharesAccepted", d.shares_accepted},
              {"sharesRejected", d.shares_rejected},
              {"sharesBelow", d.shares_below},
              {"sharesDupe", d.shares_dupe},
              {"upstreamDiff", d.upstream_diff},
              {"minerDiffs", std::move(miner_diffs)}};
}

void AddSplitDiagnostics(Json& out, const proxysplit::RouterStatus& status) {
  out["split"] = true;
  out["activePool"] = status.active_pool;
  out["splitPercentA"] = status.split_percent_a;
  out["sharesFwdA"] = status.pools[0].shares_fwd;
  out["sharesFwdB"] = status.pools[1].shares_fwd;
  out["switchCount"] = status.switch_count;
  // lastSwitchAt is written only when a switch time was ever set (a count above zero). It is then
  // given as whole seconds since the clock's epoch.
  if (status.last_switch_at.time_since_epoch().count() > 0) {
    out["lastSwitchAt"] =
        std::chrono::duration_cast<std::chrono::seconds>(status.last_switch_at.time_since_epoch())
            .count();
  }
  out["poolAHealthy"] = status.pools[0].healthy;
  out["poolBHealthy"] = status.pools[1].healthy;
}

}  // namespace

nlohmann::ordered_json App::TestUpstreamConnection(const std::string& url,
                                                   const std::string& worker,
                                                   const std::string& password) {
  // The page may send back a masked password. UnmaskSecret is given the password saved for this
  // URL as well.
  const std::string secret =
      UnmaskSecret(password, SavedPoolPassword(CurrentSettings().Proxy, url));
  auto client = upstream::NewClient(url, worker, secret, log_);
  // Shared ownership lets the hook lambda held by the client keep the signal alive, whenever the
  // I/O thread calls it.
  auto first_job = std::make_shared<FirstJob>();
  upstream::ClientHooks hooks;
  // Hooks are installed before ProbePool connects, so a job that arrives during the handshake
  // still wakes the wait.
  hooks.OnJob = [first_job](const upstream::JobParams&) { first_job->Post(); };
  client->SetHooks(std::move(hooks));
  Json out = ProbePool(*client, *first_job);
  // On every path: a failed handshake must not leave a reader or a redial behind.
  client->Stop();
  return out;
}

nlohmann::ordered_json App::GetUpstreamStatus() const {
  const auto [server, pool, router] = CurrentServices();
  // Checked in order: a split router first, then pass-through (decided from the settings, not the
  // services), then a single pool client. Otherwise the answer is disconnected, with an empty mode
  // shown as "solo".
  if (router) return SplitStatusJson(router->GetStatus());
  const config::Settings settings = CurrentSettings();
  if (settings.MiningMode == "proxy" && settings.Proxy.PassThrough) {
    return PassThroughStatusJson(server.get());
  }
  if (pool) return SingleStatusJson(*pool);
  return Json{{"connected", false},
              {"mode", settings.MiningMode.empty() ? "solo" : settings.MiningMode}};
}

nlohmann::ordered_json App::GetProxyDiagnostics() const {
  const auto [server, pool, router] = CurrentServices();
  // Diagnostics are only reported for a running proxy-mode server. Otherwise the answer is just
  // enabled false.
  if (!server || !server->IsProxyMode()) return Json{{"enabled", false}};
  Json out = DiagnosticsJson(server->GetProxyDiagnostics());
  if (router) AddSplitDiagnostics(out, router->GetStatus());
  return out;
}

}  // namespace orefold::appcore
