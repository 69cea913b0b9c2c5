// Router: shares go back to the pool whose job they are on.
#include "proxysplit/router.h"

namespace orefold::proxysplit {

upstream::SubmitVerdict Router::SubmitShare(const SplitShare& share) {
  auto routed = Route(share);
  if (!routed) return {false, routed.error().Message()};
  return clients_[routed->pool]->SubmitShare(routed->submission);
}

void Router::SubmitShareAsync(const SplitShare& share,
                              std::function<void(upstream::SubmitVerdict, int pool)> done) {
  auto routed = Route(share);
  if (!routed) return done({false, routed.error().Message()}, -1);
  clients_[routed->pool]->SubmitShareAsync(
      routed->submission,
      [pool = routed->pool, done = std::move(done)](upstream::SubmitVerdict verdict) {
        done(std::move(verdict), pool);
      });
}

std::optional<double> Router::JobDifficulty(std::string_view job_id) const {
  std::lock_guard lock(mu_);
  const auto job = book_.Find(job_id);
  return job ? std::optional<double>(job->difficulty) : std::nullopt;
}

// The pool knows its own job id and the worker authorised on its
// connection, not the folded id or the local miner's name. The share counts
// as work for the balancer whatever the pool answers: the hashes were spent.
Result<Router::Routed> Router::Route(const SplitShare& share) {
  std::lock_guard lock(mu_);
  const auto job = book_.Find(share.job_id);
  if (!job) return Fail("stale job");
  auto extranonce2 = PoolExtranonce2(share.extranonce2, job->pool_en2_size, layout_);
  if (!extranonce2) return Fail("bad extranonce2", extranonce2.error());
  ++shares_fwd_[job->pool];
  balancer_.AddShare(job->pool, job->difficulty);
  return Routed{job->pool,
                {clients_[job->pool]->WorkerName(), job->pool_job_id, std::move(*extranonce2),
                 share.ntime, share.nonce, share.version_bits}};
}

}  // namespace orefold::proxysplit
