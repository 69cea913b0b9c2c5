// Shared proxy mode: the pool's extranonce layout and per-miner prefixes, the
// relay of the pool's difficulty and jobs, the reconnect that follows a new
// pool extranonce1, and the diagnostics record.
#include <cmath>
#include <mutex>
#include <thread>

#include "stratum/server_core.h"
#include "stratum/session.h"

namespace orefold::stratum {
namespace {

constexpr std::chrono::milliseconds kReconnectGrace{200};

}  // namespace

// A pool's job as the server stores it, under the pool's own id.
Job JobFromPool(const JobParams& params, double pool_difficulty) {
  return Job{.id = params.job_id,
             .prev_hash = params.prev_hash,
             .coinbase1 = params.coinbase1,
             .coinbase2 = params.coinbase2,
             .merkle_branches = params.merkle_branches,
             .version = params.version,
             .nbits = params.nbits,
             .ntime = params.ntime,
             .real_job_id = params.job_id,
             .pool_difficulty = pool_difficulty};
}

void ServerCore::SetProxyMode(ProxyLayout layout) {
  {
    std::lock_guard lock(proxy_mu_);
    proxy_en2_size_ = layout.extranonce2_size;
    proxy_version_mask_ = layout.version_mask;
    proxy_layout_ = std::move(layout);
  }
  proxy_mode_ = true;
  validator_.SkipDuplicateCheck(true);
}

// Each miner's extranonce1 comes from its own pool connection at subscribe.
void ServerCore::SetPerMinerMode(std::uint32_t version_mask) {
  constexpr std::uint32_t kDefaultMask = 0x1FFFE000;
  SetProxyMode({.upstream_en1 = "",
                .extranonce2_size = 0,
                .prefix_bytes = 0,
                .version_mask = version_mask != 0 ? version_mask : kDefaultMask});
  per_miner_mode_ = true;
}

ProxyLayout ServerCore::Layout() const {
  std::lock_guard lock(proxy_mu_);
  return proxy_layout_;
}

int ServerCore::Extranonce2Size() const {
  return IsProxyMode() ? proxy_en2_size_.load() : JobManager::kExtranonce2Size;
}

std::optional<std::pair<std::string, std::string>> ServerCore::NewExtranonce1() {
  // Pass-through: a placeholder until the miner's pool connection gives its own.
  if (!IsProxyMode() || IsPerMinerMode()) {
    return std::pair{fmt::format("{:08x}", ++next_en1_), std::string()};
  }
  std::lock_guard lock(proxy_mu_);
  auto prefix = prefixes_.Acquire(proxy_layout_.prefix_bytes);
  if (!prefix) return std::nullopt;
  return std::pair{proxy_layout_.upstream_en1 + *prefix, std::move(*prefix)};
}

void ServerCore::ReleasePrefix(const std::string& prefix) {
  if (!IsProxyMode() || IsPerMinerMode()) return;
  std::lock_guard lock(proxy_mu_);
  prefixes_.Release(prefix);
}

// Runs on the pool client's thread: the 200 ms grace lets the reconnect
// notices reach the miners before their connections close.
void ServerCore::UpdateProxyState(ProxyLayout layout) {
  const std::string en1 = layout.upstream_en1;
  SetProxyMode(std::move(layout));
  proxy_log_.Info("upstream reconnected — new EN1={}, kicking {} miners to reconnect", en1,
                  SessionCount());
  SendReconnectToMiners();
  std::this_thread::sleep_for(kReconnectGrace);
  CloseAllSessions();
}

void ServerCore::SetUpstreamDifficulty(double difficulty) {
  if (!(difficulty > 0) || !std::isfinite(difficulty)) return;
  double old = 0;
  {
    std::lock_guard lock(upstream_diff_mu_);
    old = upstream_diff_;
    if (difficulty == old) return;
    upstream_diff_ = difficulty;
  }
  proxy_log_.Info("[DIFF-RELAY] upstream pool diff: {:.4f} → {:.4f} — broadcasting to miners", old,
                  difficulty);
  for (const auto& session : SnapshotSessions(/*authorised_only=*/true)) {
    session->SetProxyDifficulty(difficulty);
  }
}

double ServerCore::UpstreamDifficulty() const {
  std::lock_guard lock(upstream_diff_mu_);
  return upstream_diff_;
}

// The job keeps the difficulty in force when it came: shares on it are
// judged by that, whatever the pool sets later.
void ServerCore::BroadcastUpstreamJob(const JobParams& params) {
  Job job = JobFromPool(params, UpstreamDifficulty());
  JobPtr stored = jobs_.RegisterUpstreamJob(std::move(job));
  log_.Debug("registered upstream job {} (active jobs: {})", QuoteText(stored->id),
             jobs_.ActiveJobIDs().size());
  BroadcastJob(std::move(stored), params.clean_jobs);
  validator_.CleanDuplicates(jobs_.ActiveJobIDs());
}

// Both pools' jobs are registered, so a share on the standby pool's job is
// still checked and routed back to that pool.
JobPtr ServerCore::RegisterSplitJob(const SplitJobParams& params, bool broadcast) {
  Job job = JobFromPool(params.job, params.pool_difficulty);
  job.id = params.id;
  job.source_pool = params.source_pool;
  job.real_en2_size = params.pool_en2_size;
  JobPtr stored = jobs_.RegisterUpstreamJob(std::move(job));
  const std::size_t held = jobs_.ActiveJobIDs().size();
  if (broadcast) {
    log_.Debug("[split] registered+broadcasting job {} from pool {} (active jobs: {})",
               QuoteText(stored->id), params.source_pool, held);
    BroadcastJob(stored, params.job.clean_jobs);
  } else {
    log_.Debug("[split] registered (standby) job {} from pool {} (active jobs: {})",
               QuoteText(stored->id), params.source_pool, held);
  }
  validator_.CleanDuplicates(jobs_.ActiveJobIDs());
  return stored;
}

void ServerCore::SetActivePoolLabel(std::string label) {
  std::lock_guard lock(active_pool_mu_);
  active_pool_ = std::move(label);
}

std::string ServerCore::ActivePoolLabel() const {
  std::lock_guard lock(active_pool_mu_);
  return active_pool_;
}

ProxyDiagnostics ServerCore::GetProxyDiagnostics() const {
  ProxyDiagnostics diagnostics = DiagnosticsFrom(Stats().Counters(), UpstreamDifficulty());
  diagnostics.active_pool = ActivePoolLabel();
  for (const auto& session : SnapshotSessions(/*authorised_only=*/true)) {
    session->AddDiagnostics(diagnostics);
  }
  return diagnostics;
}

}  // namespace orefold::stratum
