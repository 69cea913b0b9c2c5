// LatencyHistogram: a fixed-bucket histogram of durations for the share path.
// Observe costs two relaxed atomic additions and a short scan of the bounds;
// no lock, no allocation.
//
// Thread safety: Observe and Snapshot are safe from any thread at once. A
// snapshot taken while shares are observed may be off by the shares in flight
// (count and buckets are read one after another), never torn within a number.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orefold::metrics {

struct HistogramSnapshot {
  std::vector<double> upper_bounds;   // seconds, ascending; +Inf is implied
  std::vector<std::uint64_t> counts;  // cumulative: observations <= each bound, then the total
  double sum_seconds = 0;
};

class LatencyHistogram {
 public:
  // Upper bounds from 10 us to 100 ms: a share check takes tens of microseconds,
  // and one that takes milliseconds is what the histogram is there to show.
  static constexpr std::array<double, 12> kBounds = {10e-6, 25e-6,  50e-6, 100e-6, 250e-6, 500e-6,
                                                     1e-3,  2.5e-3, 5e-3,  10e-3,  25e-3,  100e-3};

  void Observe(std::chrono::nanoseconds elapsed);
  HistogramSnapshot Snapshot() const;

 private:
  // One per bound plus the overflow bucket; not cumulative.
  std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets_{};
  std::atomic<std::uint64_t> sum_ns_{0};
};

}  // namespace orefold::metrics
