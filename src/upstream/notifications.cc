// What the pool sends unasked: jobs, difficulty, a new extranonce and
// requests to reconnect; and the hooks that report them to the owner.
#include "stratum/stratum_error.h"
#include "upstream/client_core.h"
#include "wire/message.h"

namespace orefold::upstream {

using wire::JSON;

template <class Hook>
Hook ClientCore::CopyHook(Hook ClientHooks::*member) {
  std::lock_guard lock(hooks_mu_);
  return hooks_.*member;
}

void ClientCore::HandleNotification(const std::string& method, const JSON& params) {
  if (method == wire::method::kNotify) return HandleJobNotify(params);
  if (method == wire::method::kSetDifficulty) return HandleSetDifficulty(params);
  if (method == wire::method::kSetExtranonce) return HandleSetExtranonce(params);
  if (method == wire::method::kReconnect) return HandleReconnectRequest(params);
  if (method == wire::method::kSetVersionMask) return HandleSetVersionMask(params);
  log_.Debug("unknown notification: {}", method);
}

void ClientCore::HandleJobNotify(const JSON& params) {
  auto parsed = ParseJobNotify(params);
  if (!parsed) {
    log_.Error("{}", parsed.error().Message());
    return;
  }
  const JobParams& job = parsed->job;
  if (parsed->job_id_from_raw) {
    log_.Debug("job ID parsed from raw: {} (raw={})", stratum::QuoteText(job.job_id),
               wire::ToJSONText(params[0]));
  }
  UpdateState([&](PoolState& state) { state.last_nbits = job.nbits; });
  log_.Info("job {} prevhash={}..{} version={} nbits={} clean={} cb1={} cb2={} branches={}",
            job.job_id, job.prev_hash.substr(0, 8), job.prev_hash.substr(56), job.version,
            job.nbits, job.clean_jobs, job.coinbase1.size(), job.coinbase2.size(),
            job.merkle_branches.size());
  EmitJob(job);
}

void ClientCore::HandleSetDifficulty(const JSON& params) {
  const auto difficulty = ParseSetDifficulty(params);
  if (!difficulty) {
    proxy_log_.Error("{}", difficulty.error().Message());
    return;
  }
  double old = 0;
  UpdateState([&](PoolState& state) { old = std::exchange(state.difficulty, *difficulty); });
  proxy_log_.Info("[DIFF-RECV] mining.set_difficulty from pool: {:.4f} → {:.4f}", old, *difficulty);
  if (const auto hook = CopyHook(&ClientHooks::OnDifficulty)) hook(*difficulty);
}

// The miners' extranonce slices derive from the pool's extranonce, so the
// owner hears about it the way it hears about a redial: through OnReconnect.
void ClientCore::HandleSetExtranonce(const JSON& params) {
  const auto subscription = ParseSetExtranonce(params);
  if (!subscription) {
    log_.Error("{}", subscription.error().Message());
    return;
  }
  ApplySubscription(*subscription);
  log_.Info("pool set extranonce1={} en2_size={} (local_en2={})", subscription->extranonce1,
            subscription->extranonce2_size, State().local_en2_size);
  EmitReconnect();
}

// Ignored unless version rolling was granted: the pool cannot start it this way.
void ClientCore::HandleSetVersionMask(const JSON& params) {
  const auto mask = ParseSetVersionMask(params);
  if (!mask) {
    log_.Error("{}", mask.error().Message());
    return;
  }
  bool rolling = false;
  UpdateState([&](PoolState& state) {
    rolling = state.version_rolling;
    if (rolling) state.version_mask = *mask;
  });
  if (!rolling) {
    log_.Debug("ignoring mining.set_version_mask {}: version rolling was not granted", *mask);
    return;
  }
  log_.Info("pool set version mask {}", *mask);
  if (const auto hook = CopyHook(&ClientHooks::OnVersionMask)) hook(*mask);
}

// The pool may name another host; we redial the configured pool only, so a
// pool cannot send our shares and credentials elsewhere. Its wait is kept,
// within the back-off cap.
void ClientCore::HandleReconnectRequest(const JSON& params) {
  const auto request = ParseReconnectRequest(params);
  if (!request) {
    log_.Error("{}", request.error().Message());
    return;
  }
  const auto wait =
      std::min<std::chrono::milliseconds>(request->wait, settings_.max_reconnect_delay);
  log_.Info("pool asked to reconnect (host={} port={} wait={}s); redialling {}", request->host,
            request->port, request->wait.count(), url_);
  requested_wait_ = wait;
  if (current_) CloseConnection(*current_, "pool requested reconnect");
}

void ClientCore::EmitJob(const JobParams& job) {
  std::function<void(const JobParams&)> hook;
  {
    std::lock_guard lock(hooks_mu_);
    // Under the same lock as SetHooks: a job is either handed to the hook or
    // left for the DrainEarlyJob that follows SetHooks, never lost between.
    if (!hooks_.OnJob) early_job_ = job;
    hook = hooks_.OnJob;
  }
  if (!hook) {
    log_.Debug("buffered early job {} (OnJob not wired yet)", job.job_id);
    return;
  }
  hook(job);
}

void ClientCore::EmitDisconnect(const Error& error) {
  if (const auto hook = CopyHook(&ClientHooks::OnDisconnect)) hook(error);
}

void ClientCore::EmitReconnect() {
  if (const auto hook = CopyHook(&ClientHooks::OnReconnect)) hook();
}

}  // namespace orefold::upstream
