/*
 * A fixed-size ring of share outcomes: Record overwrites the oldest slot and, once every slot has
 * been written, compares the invalid fraction of the whole window with the threshold.
 */
#include "stratum/spam_guard.h"

#include <algorithm>

namespace orefold::stratum {
namespace {

std::size_t WindowSize(int window) {
  if (window <= 0) return 10;
  if (window == 1) return 2;
  return static_cast<std::size_t>(window);
}

}  // namespace

SpamGuard::SpamGuard(int window, double threshold)
    : window_(WindowSize(window), true), threshold_(threshold) {}

bool SpamGuard::Record(bool valid) {
  window_[head_] = valid;
  head_ = (head_ + 1) % window_.size();
  if (filled_ < window_.size()) ++filled_;
  if (filled_ < window_.size()) return false;
  const auto invalid = std::ranges::count(window_, false);
  // Strictly above the threshold: with 10 slots and a threshold of 0.5, five invalid shares keep
  // the IP and six ban it.
  return static_cast<double>(invalid) / static_cast<double>(window_.size()) > threshold_;
}

}  // namespace orefold::stratum
