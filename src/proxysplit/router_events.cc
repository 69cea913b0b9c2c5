// Router: what happens on the event thread when a pool sends a job or a
// difficulty, drops, comes back, or the user switches pools.
#include <fmt/format.h>

#include <future>

#include "proxysplit/router.h"
#include "stratum/stratum_error.h"

namespace orefold::proxysplit {

// Every job is a job boundary: the balancer may move the miners to the pool
// below its share, onto that pool's current job, with a clean job so that
// they drop the other pool's work at once.
void Router::HandleJob(int pool, const upstream::JobParams& job, const PoolConnectionState& state,
                       bool early) {
  auto folded = FoldJob(pool, job, state, Layout());
  if (!folded) {
    log_.Error("job {} from pool {} dropped: {}", job.job_id, kLabels[pool],
               folded.error().Message());
    return;
  }
  int previous = 0;
  int active = 0;
  std::optional<SplitJob> other_job;
  {
    std::lock_guard lock(mu_);
    if (early && last_job_[pool]) return;  // a newer job overtook the early one
    last_job_[pool] = *folded;
    book_.Add(pool, *folded);
    previous = active_;
    active = SetActiveLocked(balancer_.Choose(active_, Views()));
    if (active != pool) other_job = last_job_[active];
  }
  if (active != previous) {
    log_.Info("active pool switched {} -> {} (triggered by job {} from {})", kLabels[previous],
              kLabels[active], job.job_id, kLabels[pool]);
    AnnounceSwitch(active);
    if (other_job) Broadcast(std::move(*other_job));
  }
  folded->broadcast = active == pool;
  folded->clean = folded->clean || (folded->broadcast && active != previous);
  EmitJob(*folded);
}

void Router::HandleDifficulty(int pool, double difficulty) {
  {
    std::lock_guard lock(mu_);
    if (active_ != pool) return;  // applied when the miners move there
  }
  EmitActivePool(pool, difficulty);
}

// A pool that is down keeps no current job: its jobs died with the
// connection. The miners move only to a healthy pool with a job; with both
// pools down they stay where they are.
void Router::HandleDisconnect(int pool, const Error& error) {
  log_.Error("pool {} disconnected: {}", kLabels[pool], error.Message());
  int active = 0;
  std::optional<SplitJob> job;
  {
    std::lock_guard lock(mu_);
    healthy_[pool] = false;
    last_job_[pool].reset();
    if (active_ != pool) return;
    active = SetActiveLocked(balancer_.Choose(active_, Views()));
    job = last_job_[active];
  }
  if (active == pool) {
    log_.Warn("pool {} down and pool {} cannot take over", kLabels[pool], kLabels[OtherPool(pool)]);
    return;
  }
  log_.Info("failover: {} down, switching to {}", kLabels[pool], kLabels[active]);
  AnnounceSwitch(active);
  if (job) Broadcast(std::move(*job));
}

// The work measured while one pool carried everything is forgotten, so the
// returning pool gets its share from now on rather than a catch-up.
void Router::HandleReconnect(int pool) {
  log_.Info("pool {} reconnected", kLabels[pool]);
  int previous = 0;
  int active = 0;
  std::optional<SplitJob> job;
  {
    std::lock_guard lock(mu_);
    healthy_[pool] = true;
    balancer_.Reset();
    previous = active_;
    active = SetActiveLocked(balancer_.Choose(active_, Views()));
    job = last_job_[active];
  }
  if (active == previous) return;
  log_.Info("active pool switched {} -> {} (pool {} is back)", kLabels[previous], kLabels[active],
            kLabels[pool]);
  AnnounceSwitch(active);
  if (job) Broadcast(std::move(*job));
}

Status Router::Switch(std::string_view label) {
  const std::optional<int> pool = LabelIndex(label);
  if (!pool) return Fail(fmt::format("unknown pool {}", stratum::QuoteText(label)));
  if (worker_.OnWorkerThread()) return SwitchNow(*pool);
  auto answer = std::make_shared<std::promise<Status>>();
  std::future<Status> result = answer->get_future();
  const int target = *pool;
  if (!worker_.Post([this, target, answer] { answer->set_value(SwitchNow(target)); })) {
    return Fail("split router not running");
  }
  try {
    return result.get();
  } catch (const std::future_error&) {  // stopped before the switch ran
    return Fail("split router not running");
  }
}

Status Router::SwitchNow(int pool) {
  std::optional<SplitJob> job;
  {
    std::lock_guard lock(mu_);
    if (!started_ || stopped_) return Fail("split router not running");
    if (!healthy_[pool]) {
      return Fail(fmt::format("cannot switch to pool {}: it is down", kLabels[pool]));
    }
    if (active_ == pool) return {};
    SetActiveLocked(pool);
    job = last_job_[pool];
  }
  log_.Info("manual switch -> {}", kLabels[pool]);
  AnnounceSwitch(pool);
  if (job) Broadcast(std::move(*job));
  return {};
}

// Called with mu_ held, so a status never shows the new pool without its switch.
int Router::SetActiveLocked(int pool) {
  if (pool != active_) {
    ++switch_count_;
    last_switch_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  }
  active_ = pool;
  return pool;
}

void Router::AnnounceSwitch(int to) { EmitActivePool(to, clients_[to]->UpstreamDifficulty()); }

// A pool's current job sent again to move the miners onto it.
void Router::Broadcast(SplitJob job) {
  job.broadcast = true;
  job.clean = true;
  EmitJob(job);
}

void Router::EmitJob(const SplitJob& job) {
  std::function<void(const SplitJob&)> hook;
  {
    std::lock_guard lock(hooks_mu_);
    hook = hooks_.OnJob;
  }
  if (hook) hook(job);
}

void Router::EmitActivePool(int pool, double difficulty) {
  std::function<void(const std::string&, double)> hook;
  {
    std::lock_guard lock(hooks_mu_);
    hook = hooks_.OnActivePool;
  }
  if (hook) hook(std::string(kLabels[pool]), difficulty);
}

}  // namespace orefold::proxysplit
