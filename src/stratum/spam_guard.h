// SpamGuard: a sliding window over a session's most recent share outcomes.
// Once the window has filled, each new outcome yields a verdict: ban when the
// fraction of invalid shares in the window exceeds the threshold. Only the
// owning session's strand touches it.
#pragma once

#include <cstddef>
#include <vector>

namespace orefold::stratum {

class SpamGuard {
 public:
  // A window of 0 or below becomes 10, a window of 1 becomes 2.
  SpamGuard(int window, double threshold);

  // Records one outcome (true = valid share). Returns true when the IP is to be
  // banned; always false until the window has filled once.
  bool Record(bool valid);

 private:
  std::vector<bool> window_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  double threshold_;
};

}  // namespace orefold::stratum
