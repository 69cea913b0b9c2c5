// MessageLimiter: a token bucket that caps how many request lines one session
// may send: `rate` lines per second sustained, bursts up to `capacity`. It
// starts full. Only the owning session's strand touches it; the clock must
// outlive it.
#pragma once

#include "util/clock.h"

namespace orefold::stratum {

class MessageLimiter {
 public:
  // A rate of 0 or below becomes 0 (nothing is refilled); a capacity of 0 or
  // below with a positive rate becomes 2.5 x rate.
  MessageLimiter(double rate, double capacity, const util::Clock& clock);

  // Refills for the time since the last call, then takes one token when there
  // is at least one. False means the message is over the limit.
  bool Allow();

 private:
  const util::Clock& clock_;
  double rate_;
  double capacity_;
  double tokens_;
  util::MonoTime last_time_;
};

}  // namespace orefold::stratum
