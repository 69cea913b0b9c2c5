// Proxy modes: a valid share that meets the pool's difficulty goes to the
// pool with the miner's slice folded into the pool's extranonce2. The miner
// already has its answer; the pool's verdict is counted and logged when it
// comes, on whatever thread brings it.
#include "stratum/server_core.h"
#include "stratum/session.h"
#include "util/duration_text.h"

namespace orefold::stratum {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct ForwardRecord {
  std::string worker;
  std::string job_id;
  std::string extranonce2;
  double difficulty = 0;
  double pool_difficulty = 0;
  SteadyClock::time_point started;
};

void ReportVerdict(ProxyStats& stats, const ComponentLog& log, const ForwardRecord& record,
                   const ForwardVerdict& verdict) {
  const auto latency =
      std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - record.started);
  stats.RecordLatency(latency, verdict.pool);
  if (verdict.accepted) {
    ++stats.Counters().up_accepted;
    log.Info("[SHARE-FWD] miner={} ACCEPTED latency={} job={} diff={:.2f} upDiff={:.2f}",
             record.worker, util::DurationText(latency), record.job_id, record.difficulty,
             record.pool_difficulty);
    return;
  }
  ++stats.Counters().up_rejected;
  log.Info(
      "[SHARE-FWD] miner={} REJECTED reason={} latency={} job={} diff={:.2f} upDiff={:.2f} "
      "en2={}",
      record.worker, QuoteText(verdict.reason), util::DurationText(latency), record.job_id,
      record.difficulty, record.pool_difficulty, record.extranonce2);
}

}  // namespace

void Session::ForwardShare(const ShareSubmission& share, const ShareResult& result,
                           SteadyClock::time_point started) {
  ProxyCounters& counters = server_.Stats().Counters();
  ++counters.valid;
  const auto dedicated = Dedicated();
  // The pool judges a share by the difficulty in force when its job came.
  const double job_difficulty = result.job ? result.job->pool_difficulty : 0;
  const double current_pool_difficulty =
      dedicated ? dedicated->Difficulty() : server_.UpstreamDifficulty();
  const double pool_difficulty = job_difficulty > 0 ? job_difficulty : current_pool_difficulty;
  const double session_difficulty = CurrentDifficulty();
  server_.ProxyLog().Info(
      "[SHARE-IN] miner={} actualDiff={:.2f} sessionDiff={:.2f} upstreamDiff={:.2f} "
      "meetsSession={} meetsUpstream={}",
      worker_name_, result.difficulty, session_difficulty, pool_difficulty,
      result.difficulty >= session_difficulty, result.difficulty >= pool_difficulty);
  if (!(pool_difficulty > 0)) return;  // not known yet: nothing goes up
  if (result.difficulty < pool_difficulty) {
    ++counters.below;
    return;
  }
  const auto& forward = server_.Hooks().OnShareForward;
  if (!dedicated && !forward) return;
  ++counters.forwarded;
  // The job's own id: the pool's in shared and pass-through mode, the folded
  // one the split router routes by in split mode.
  const std::string job_id = result.job ? result.job->id : share.job_id;
  ForwardedShare forwarded{.worker = worker_name_,
                           .job_id = job_id,
                           .extranonce2 = identity_.pool_prefix + share.extranonce2,
                           .ntime = share.ntime,
                           .nonce = share.nonce,
                           .version_bits = share.version_bits};
  ForwardRecord record{worker_name_,      job_id,          forwarded.extranonce2,
                       result.difficulty, pool_difficulty, started};
  auto report = [stats = server_.SharedStats(), log = server_.ProxyLog(),
                 record = std::move(record)](ForwardVerdict verdict) {
    ReportVerdict(*stats, log, record, verdict);
  };
  if (dedicated) {
    dedicated->SubmitShare(forwarded, std::move(report));
  } else {
    forward(forwarded, std::move(report));
  }
}

}  // namespace orefold::stratum
