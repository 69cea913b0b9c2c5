// mining.submit: normalisation, the ntime drift guard, the spam guard,
// validation, counters, the difficulty a share is judged against and credited
// with, the share-driven retarget, the hooks, and solo block submission. The
// miner's answer always goes out before any slow work.
#include <algorithm>
#include <charconv>
#include <chrono>

#include "stratum/server_core.h"
#include "stratum/session.h"

namespace orefold::stratum {
namespace {

// Job ids are hex counters; anything that does not read as one counts as 0.
std::uint64_t HexJobNumber(std::string_view job_id) {
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(job_id.data(), job_id.data() + job_id.size(), value, 16);
  if (error != std::errc() || end != job_id.data() + job_id.size()) return 0;
  return value;
}

// An ntime of exactly 8 hex digits; anything else skips the drift guard and
// fails in validation instead.
std::optional<std::uint32_t> ParseNTime(std::string_view ntime) {
  if (ntime.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(ntime.data(), ntime.data() + ntime.size(), value, 16);
  if (error != std::errc() || end != ntime.data() + ntime.size()) return std::nullopt;
  return value;
}

int CodeOf(ErrorKind kind) {
  return InfoOf(kind).code;
}

}  // namespace

asio::awaitable<void> Session::HandleSubmit(const wire::Request& request) {
  if (!IsAuthorized()) {
    RespondError(request.id, MakeError(ErrorKind::kNotAuthorized));
    co_return;
  }
  ShareSubmission share = ReadSubmission(request.params);
  NormaliseExtranonce2(share.extranonce2);
  if (RejectNTimeDrift(request.id, share)) co_return;
  server_.Log().Debug(
      "share submit from {}: job={} en1={} en2={} ntime={} nonce={} vbits={} en2size={}",
      worker_name_, QuoteText(share.job_id), identity_.extranonce1, share.extranonce2, share.ntime,
      share.nonce, share.version_bits, AnnouncedExtranonce2Size());
  const auto started = std::chrono::steady_clock::now();
  if (server_.IsProxyMode()) ++server_.Stats().Counters().in;
  auto result = dedicated_jobs_ ? server_.Validator().ValidateShare(*dedicated_jobs_,
                                                                    identity_.extranonce1, share)
                                : server_.Validator().ValidateShare(identity_.extranonce1, share);
  if (!result) {
    OnValidationFailed(request.id, share, result.error());
    co_return;
  }
  RecordShareOutcome(true);
  Respond(request.id, true);
  std::optional<double> changed_to;
  const double credited = CreditShare(share, *result, changed_to);
  if (changed_to) ReportDifficultyChange(*changed_to);
  if (const auto& hook = server_.Hooks().OnShareAccepted) {
    hook(AcceptedShare{ID(), credited, result->difficulty, share.nonce, result->header,
                       result->hash});
  }
  if (server_.IsProxyMode()) {
    ForwardShare(share, *result, started);
    if (result->block_found) ReportProxyBlock(*result);
  } else if (result->block_found) {
    co_await SubmitBlockCandidate(*result);
  }
}

// A missing or mistyped parameter becomes the empty text and is checked as such.
ShareSubmission Session::ReadSubmission(const wire::Params& params) const {
  return ShareSubmission{.worker_name = wire::ParamString(params, 0).value_or(""),
                         .job_id = wire::ParamJobID(params, 1).value_or(""),
                         .extranonce2 = wire::ParamString(params, 2).value_or(""),
                         .ntime = wire::ParamString(params, 3).value_or(""),
                         .nonce = wire::ParamString(params, 4).value_or(""),
                         .version_bits = wire::ParamString(params, 5).value_or(""),
                         .version_mask = version_mask_};
}

int Session::AnnouncedExtranonce2Size() const {
  return dedicated_jobs_ ? dedicated_en2_size_ : server_.Extranonce2Size();
}

// Cuts or zero-pads to the announced size; an empty one stays empty.
void Session::NormaliseExtranonce2(std::string& extranonce2) const {
  const std::size_t expected = 2 * static_cast<std::size_t>(AnnouncedExtranonce2Size());
  if (extranonce2.size() > expected) {
    server_.Log().Debug("truncated en2 from {} to {} chars for {}", extranonce2.size(), expected,
                        worker_name_);
    extranonce2.resize(expected);
  } else if (!extranonce2.empty() && extranonce2.size() < expected) {
    extranonce2.insert(0, expected - extranonce2.size(), '0');
    server_.Log().Debug("padded en2 to {} for {}", extranonce2, worker_name_);
  }
}

// True when the share was answered as out of range.
bool Session::RejectNTimeDrift(const wire::RequestID& id, const ShareSubmission& share) {
  const int max_drift = server_.StratumSettings().NTimeMaxDriftSec;
  const auto ntime = ParseNTime(share.ntime);
  if (max_drift <= 0 || !ntime) return false;
  const std::int64_t drift =
      static_cast<std::int64_t>(*ntime) - util::UnixSeconds(server_.Clock().WallNow());
  if (drift >= -max_drift && drift <= max_drift) return false;
  server_.Log().Warn("share from {} rejected: ntime {} is {}s from now (max ±{}s)", worker_name_,
                     share.ntime, drift, max_drift);
  RespondError(id, MakeError(ErrorKind::kNTimeOutOfRange));
  RecordShareOutcome(false);
  return true;
}

// Feeds the spam guard when it is enabled. Too many invalid shares ban the IP
// (the session itself goes on; the next connection attempt is refused).
void Session::RecordShareOutcome(bool valid) {
  if (server_.StratumSettings().InvalidShareThreshold <= 0) return;
  const bool ban = spam_guard_.Record(valid);
  if (valid || !ban) return;
  server_.Log().Warn("invalid share threshold exceeded for {} — banning {}", worker_name_,
                     RemoteIP());
  server_.BanIP(RemoteIP(), "invalid share spam");
}

// Stale and duplicate shares are counted but neither reported as rejected
// nor held against the miner by the spam guard.
void Session::OnValidationFailed(const wire::RequestID& id, const ShareSubmission& share,
                                 const wire::StratumError& error) {
  RespondError(id, error);
  if (error.code == CodeOf(ErrorKind::kDuplicateShare)) {
    {
      std::lock_guard lock(diff_mu_);
      ++shares_duped_;
    }
    if (server_.IsProxyMode()) ++server_.Stats().Counters().duplicate;
    server_.Log().Debug("duplicate share from {} (job={} en2={} nonce={} vbits={})", worker_name_,
                        QuoteText(share.job_id), share.extranonce2, share.nonce,
                        share.version_bits);
    return;
  }
  if (error.code == CodeOf(ErrorKind::kJobNotFound)) {
    {
      std::lock_guard lock(diff_mu_);
      ++shares_stale_;
    }
    if (server_.IsProxyMode()) {
      ++server_.Stats().Counters().stale;
      server_.ProxyLog().Info("[SHARE-STALE] miner={} job={} — share lost (not forwarded)",
                              worker_name_, QuoteText(share.job_id));
    } else {
      server_.Log().Debug("stale share from {} (job={})", worker_name_, QuoteText(share.job_id));
    }
    return;
  }
  {
    std::lock_guard lock(diff_mu_);
    ++shares_rejected_;
  }
  if (const auto& hook = server_.Hooks().OnShareRejected) hook(ID(), error.message);
  server_.Log().Info("share REJECTED from {}: {} (job={} en1={} en2={} ntime={} nonce={} vbits={})",
                     worker_name_, error.message, QuoteText(share.job_id), identity_.extranonce1,
                     share.extranonce2, share.ntime, share.nonce, share.version_bits);
  RecordShareOutcome(false);
}

// Counts the share, runs the share-driven retarget and returns the credited
// difficulty: 0 below the applicable difficulty, else the share's difficulty
// capped at the session's (new) difficulty. `changed_to` receives a new
// difficulty for the caller to report once the lock is released.
double Session::CreditShare(const ShareSubmission& share, const ShareResult& result,
                            std::optional<double>& changed_to) {
  const double share_difficulty = result.difficulty;
  std::lock_guard lock(diff_mu_);
  ++shares_accepted_;
  best_difficulty_ = std::max(best_difficulty_, share_difficulty);
  // A pool job carries the pool's difficulty of its time (pool job ids are
  // no counters to compare with the change's).
  const double job_pool_difficulty = result.job ? result.job->pool_difficulty : 0;
  const double applicable =
      job_pool_difficulty > 0 ? job_pool_difficulty : ApplicableDifficultyLocked(share.job_id);
  const bool meets = share_difficulty >= applicable;
  if (meets) server_.Vardiff().RecordQualifyingShare(vardiff_);
  if (!server_.IsProxyMode()) {
    const RetargetDecision decision =
        server_.Vardiff().CheckRetarget(vardiff_, current_diff_, suggested_diff_);
    if (decision.changed) {
      ApplyDifficultyChangeLocked(decision.new_difficulty);
      server_.Log().Info("vardiff: {} difficulty -> {:.6f}", worker_name_, decision.new_difficulty);
      changed_to = decision.new_difficulty;
    }
  }
  const double cap = server_.IsProxyMode() ? applicable : current_diff_;
  return meets ? std::min(share_difficulty, cap) : 0;
}

// Shares on jobs issued up to the last difficulty change are judged by the
// difficulty in force before it: the miner may still be working on them.
double Session::ApplicableDifficultyLocked(const std::string& job_id) const {
  if (old_diff_ > 0 && !diff_change_job_id_.empty()) {
    const std::uint64_t job = HexJobNumber(job_id);
    if (job != 0 && job <= HexJobNumber(diff_change_job_id_)) return old_diff_;
  }
  return current_diff_;
}

FoundBlock Session::DescribeBlock(const ShareResult& result) const {
  FoundBlock block{.hash = result.block_hash, .session_id = ID(), .worker = WorkerName()};
  if (result.job && result.job->block_template) {
    block.height = result.job->block_template->height;
    block.reward = result.job->block_template->coinbase_value;
  }
  return block;
}

// The share itself went to the pool with the forward.
void Session::ReportProxyBlock(const ShareResult& result) {
  server_.Log().Info("BLOCK CANDIDATE by {}! Hash: {} (forwarded upstream)", worker_name_,
                     result.block_hash);
  FoundBlock block = DescribeBlock(result);
  block.accepted = true;
  if (const auto& hook = server_.Hooks().OnBlockFound) hook(block);
}

asio::awaitable<void> Session::SubmitBlockCandidate(const ShareResult& result) {
  writer_.Release();  // the miner's answer must not wait for the node
  FoundBlock block = DescribeBlock(result);
  server_.Log().Info("BLOCK CANDIDATE by {}! Hash: {} — submitting to node...", worker_name_,
                     result.block_hash);
  if (!result.block_hex.empty() && server_.HasNode()) {
    const Status submitted = co_await server_.SubmitBlock(result.block_hex);
    if (submitted) {
      server_.Log().Info("BLOCK ACCEPTED by node! Hash: {} Height: {}", result.block_hash,
                         block.height);
      block.accepted = true;
    } else {
      server_.Log().Error("block REJECTED by node: {}", submitted.error().Message());
      block.reject_reason = submitted.error().Message();
    }
  } else {
    server_.Log().Error("block candidate but no node client or block hex available");
    block.reject_reason = "not submitted: no node connection or block data";
  }
  if (const auto& hook = server_.Hooks().OnBlockFound) hook(block);
}

}  // namespace orefold::stratum
