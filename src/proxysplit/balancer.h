// WorkBalancer: decides at each job boundary which pool the miners work for,
// so that pool A gets its configured share of the work whatever the pools'
// job rates. Work is measured as the forwarded shares weighted by the pool
// difficulty of their jobs (a share at difficulty D stands for D × 2^32
// hashes), and the pool below its target share takes over.
// Not thread-safe: the owner serialises every call.
#pragma once

#include <array>

namespace orefold::proxysplit {

struct PoolView {
  bool healthy = false;
  bool has_job = false;  // a current job to hand the miners at once
};

class WorkBalancer {
 public:
  // `percent_a`: pool A's target share, used as given (0 and 100 pin a pool).
  explicit WorkBalancer(int percent_a) : percent_a_(percent_a) {}

  // One forwarded share on a job of `pool` (0 or 1) at pool difficulty
  // `difficulty`; a difficulty of 0 or less counts as 1.
  void AddShare(int pool, double difficulty);
  // Forgets the measured work, e.g. when a pool comes back from an outage
  // (the survivor's extra work is not paid back by starving it later).
  void Reset();

  // The pool to make active at a job boundary. Only a healthy pool with a
  // current job can take over; when neither can, `active` stays.
  int Choose(int active, const std::array<PoolView, 2>& pools) const;

  // Pool A's measured share in percent; 50 before any work.
  double MeasuredPercentA() const;

 private:
  int percent_a_;
  std::array<double, 2> work_{0, 0};
};

}  // namespace orefold::proxysplit
