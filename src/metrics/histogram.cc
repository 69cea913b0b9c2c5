/*
 * Records durations into per-bucket atomic counters plus a nanosecond sum. Snapshot reads them and
 * turns per-bucket counts into cumulative ones.
 */
#include "metrics/histogram.h"

#include <algorithm>

namespace orefold::metrics {

void LatencyHistogram::Observe(std::chrono::nanoseconds elapsed) {
  // Negative durations are clamped to 0.
  const auto ns = std::max<std::int64_t>(elapsed.count(), 0);
  const double seconds = static_cast<double>(ns) * 1e-9;
  // lower_bound picks the first bound >= seconds, so a value equal to a bound counts under it. For
  // example, 30 µs lands at index 2 (50 µs). Values above 100 ms get index 12, the overflow
  // bucket.
  const auto bucket = std::lower_bound(kBounds.begin(), kBounds.end(), seconds) - kBounds.begin();
  buckets_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  sum_ns_.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

HistogramSnapshot LatencyHistogram::Snapshot() const {
  HistogramSnapshot snapshot;
  snapshot.upper_bounds.assign(kBounds.begin(), kBounds.end());
  std::uint64_t running = 0;
  for (const auto& bucket : buckets_) {
    running += bucket.load(std::memory_order_relaxed);
    // The final entry includes the overflow bucket, so it is the total.
    snapshot.counts.push_back(running);
  }
  snapshot.sum_seconds = static_cast<double>(sum_ns_.load(std::memory_order_relaxed)) * 1e-9;
  return snapshot;
}

}  // namespace orefold::metrics
