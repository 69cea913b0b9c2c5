// The job-boundary decision of the split.
#include "proxysplit/balancer.h"

namespace orefold::proxysplit {

void WorkBalancer::AddShare(int pool, double difficulty) {
  // A share weighs its pool difficulty, so one share at difficulty 8 counts as much as eight at
  // difficulty 1.
  work_[pool] += difficulty > 0 ? difficulty : 1.0;
}

void WorkBalancer::Reset() { work_ = {0, 0}; }

double WorkBalancer::MeasuredPercentA() const {
  const double total = work_[0] + work_[1];
  return total > 0 ? 100.0 * work_[0] / total : 50.0;
}

int WorkBalancer::Choose(int active, const std::array<PoolView, 2>& pools) const {
  const auto usable = [&](int pool) { return pools[pool].healthy && pools[pool].has_job; };
  const int other = 1 - active;
  if (!usable(other)) return active;
  if (!usable(active)) return other;
  const double measured = MeasuredPercentA();
  // The pool behind its target takes over: with a target of 60 and a measured 55, pool A (0) is
  // chosen; when they are equal the active pool stays.
  if (percent_a_ > measured) return 0;
  if (percent_a_ < measured) return 1;
  return active;
}

}  // namespace orefold::proxysplit
