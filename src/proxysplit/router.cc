// Router: construction, Start and Stop, wiring of the pool clients, status.
#include "proxysplit/router.h"

#include <fmt/format.h>

namespace orefold::proxysplit {

// The balancer reads config_.split_percent_a from the member, which is already built because
// config_ is declared before balancer_, not from the moved-from parameter.
Router::Router(RouterConfig config, std::shared_ptr<logger::Logger> log)
    : config_(std::move(config)), log_(log, "proxysplit"), balancer_(config_.split_percent_a) {
  const std::array<const PoolAccount*, 2> accounts = {&config_.pool_a, &config_.pool_b};
  for (int pool : {0, 1}) {
    const PoolAccount& account = *accounts[pool];
    // Index 0 is pool A and 1 is pool B, matching kLabels; the clients are only built here, and
    // nothing connects until Start.
    clients_[pool] = upstream::NewClient(account.url, account.worker, account.password, log,
                                         config_.client_settings);
  }
}

// Ends both connections and joins the event thread while every member it uses still exists.
Router::~Router() { Stop(); }

void Router::SetHooks(RouterHooks hooks) {
  std::lock_guard lock(hooks_mu_);
  hooks_ = std::move(hooks);
}

Status Router::Start(std::string_view default_label) {
  {
    std::lock_guard lock(mu_);
    // started_ stays true even when a later step fails, so a router whose Start failed cannot be
    // started again.
    if (started_ || stopped_) return Fail("split router already started");
    started_ = true;
  }
  // On failure ConnectBoth has already stopped the router, so no connection is left open.
  if (Status connected = ConnectBoth(); !connected) return connected;
  const upstream::Client& a = *clients_[0];
  const upstream::Client& b = *clients_[1];
  // The layout must fit both pools at once, so it is built from both clients' extranonce2 sizes
  // and version masks.
  auto layout = JointLayout(a.Extranonce2Size(), b.Extranonce2Size(), a.VersionMask(),
                            b.VersionMask());
  if (!layout) {
    Stop();
    return Fail("split layout", layout.error());
  }
  // Any label other than exactly "B" falls back to pool A (index 0).
  const int active = LabelIndex(default_label).value_or(0);
  {
    std::lock_guard lock(mu_);
    // Set before any client hook is wired, so the first HandleJob already folds with the joint
    // layout.
    layout_ = *layout;
    active_ = active;
  }
  if (layout->prefix_size == 0) {
    log_.Info("joint EN2 size {} (min of {}, {}) is too small for per-session EN1 isolation — "
              "miners may collide in EN2 space",
              layout->virtual_en2_size, a.Extranonce2Size(), b.Extranonce2Size());
  }
  log_.Info("split mode started: prefixSize={} virtualEN2Size={} splitA={}% defaultActive={}",
            layout->prefix_size, layout->virtual_en2_size, config_.split_percent_a,
            kLabels[active]);
  const double difficulty = clients_[active]->UpstreamDifficulty();
  // Posted before WireClient, so the first OnActivePool is queued ahead of every job or event the
  // clients report.
  worker_.Post([this, active, difficulty] { EmitActivePool(active, difficulty); });
  for (int pool : {0, 1}) WireClient(pool);
  return {};
}

// A pool that cannot be reached fails the start, and the other pool's
// connection must not outlive it: a failed router is stopped for good.
Status Router::ConnectBoth() {
  // Pools connect in order, A then B; if B fails, Stop also closes A's open connection.
  for (int pool : {0, 1}) {
    if (Status connected = clients_[pool]->Connect(); !connected) {
      Stop();
      return Fail(fmt::format("pool {} connect", kLabels[pool]), connected.error());
    }
  }
  return {};
}

// A job that came before the hooks were set waits in the client; it is
// handed over after them, and dropped if a newer one overtook it.
void Router::WireClient(int pool) {
  clients_[pool]->SetHooks(ClientHooksFor(pool));
  // A drop between Connect and SetHooks had no hook to report it, so a disconnect is posted by
  // hand.
  if (!clients_[pool]->IsConnected()) {  // dropped before the hooks could tell
    worker_.Post([this, pool] { HandleDisconnect(pool, Error("lost during start")); });
  }
  // Marked early so HandleJob ignores it when a job delivered through the new hook has already set
  // last_job_.
  if (auto early = clients_[pool]->DrainEarlyJob()) PostJob(pool, std::move(*early), true);
}

upstream::ClientHooks Router::ClientHooksFor(int pool) {
  upstream::ClientHooks hooks;
  // Jobs go through PostJob on the client's own thread to capture its connection state; the other
  // events are only queued.
  hooks.OnJob = [this, pool](const upstream::JobParams& job) { PostJob(pool, job, false); };
  hooks.OnDifficulty = [this, pool](double d) {
    worker_.Post([this, pool, d] { HandleDifficulty(pool, d); });
  };
  hooks.OnDisconnect = [this, pool](const Error& error) {
    worker_.Post([this, pool, error] { HandleDisconnect(pool, error); });
  };
  hooks.OnReconnect = [this, pool] { worker_.Post([this, pool] { HandleReconnect(pool); }); };
  return hooks;
}

// The pool's extranonce and difficulty are read now, on the client's thread,
// where they are the ones in force for this job.
void Router::PostJob(int pool, upstream::JobParams job, bool early) {
  const upstream::Client& client = *clients_[pool];
  PoolConnectionState state{client.Extranonce1(), client.Extranonce2Size(),
                            client.UpstreamDifficulty()};
  worker_.Post([this, pool, job = std::move(job), state = std::move(state), early] {
    HandleJob(pool, job, state, early);
  });
}

void Router::Stop() {
  // Only the first caller goes on. The clients stop before the worker, and once the worker has
  // stopped, later Posts return false.
  if (stopped_.exchange(true)) return;
  for (auto& client : clients_) client->Stop();
  worker_.Stop();
  log_.Info("split router stopped");
}

SplitLayout Router::Layout() const {
  std::lock_guard lock(mu_);
  return layout_;
}

std::string Router::ActivePool() const {
  std::lock_guard lock(mu_);
  // Empty before Start; from then on the active label is returned even if Start failed.
  return started_ ? std::string(kLabels[active_]) : std::string();
}

const upstream::Client* Router::Client(std::string_view label) const {
  const std::optional<int> pool = LabelIndex(label);
  // Null for any label other than "A" or "B".
  return pool ? clients_[*pool].get() : nullptr;
}

std::array<PoolView, 2> Router::Views() const {
  return {PoolView{healthy_[0], last_job_[0].has_value()},
          PoolView{healthy_[1], last_job_[1].has_value()}};
}

RouterStatus Router::GetStatus() const {
  RouterStatus status;
  {
    // The fields guarded by mu_ are copied under one lock so they agree; the client queries below
    // run outside it.
    std::lock_guard lock(mu_);
    if (started_) status.active_pool = kLabels[active_];
    for (int pool : {0, 1}) {
      status.pools[pool].healthy = healthy_[pool];
      if (last_job_[pool]) status.pools[pool].nbits = last_job_[pool]->pool_job.nbits;
    }
    status.measured_percent_a = balancer_.MeasuredPercentA();
    status.switch_count = switch_count_;
    // last_switch_ns_ of 0 yields the epoch, meaning never switched.
    status.last_switch_at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(last_switch_ns_)));
  }
  for (int pool : {0, 1}) {
    PoolStatus& out = status.pools[pool];
    out.connected = clients_[pool]->IsConnected();
    out.authorized = clients_[pool]->IsAuthorized();
    out.upstream_diff = clients_[pool]->UpstreamDifficulty();
    // An atomic counter, read without mu_; Route increments it before the pool answers.
    out.shares_fwd = shares_fwd_[pool].load();
  }
  // The configured target, shown beside measured_percent_a, which the balancer reports.
  status.split_percent_a = config_.split_percent_a;
  return status;
}

std::unique_ptr<Router> NewRouter(RouterConfig config, std::shared_ptr<logger::Logger> log) {
  return std::make_unique<Router>(std::move(config), std::move(log));
}

}  // namespace orefold::proxysplit
