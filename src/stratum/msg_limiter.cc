/*
 * Token bucket for one session's request lines, refilled lazily from elapsed clock time on each
 * Allow call.
 */
#include "stratum/msg_limiter.h"

#include <algorithm>
#include <chrono>

namespace orefold::stratum {

MessageLimiter::MessageLimiter(double rate, double capacity, const util::Clock& clock)
    : clock_(clock),
      rate_(std::max(rate, 0.0)),
      capacity_(capacity <= 0 && rate_ > 0 ? 2.5 * rate_ : capacity),
      tokens_(capacity_),
      last_time_(clock.Now()) {}

bool MessageLimiter::Allow() {
  const util::MonoTime now = clock_.Now();
  const double elapsed = std::chrono::duration<double>(now - last_time_).count();
  last_time_ = now;
  // Example: rate 10 and 0.25 s since the last call add 2.5 tokens, never beyond capacity.
  tokens_ = std::min(tokens_ + elapsed * rate_, capacity_);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace orefold::stratum
