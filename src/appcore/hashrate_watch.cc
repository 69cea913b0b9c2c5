/*
 * Keeps a sliding window of hash-rate samples. It raises one warning when the rate stays below a
 * percentage of a baseline, frozen when the drop began, for the hold time. It raises one recovery
 * event once the rate climbs back.
 */
#include "appcore/hashrate_watch.h"

#include <fmt/format.h>

namespace orefold::appcore {

double HashrateWatch::Average() const {
  if (samples_.empty()) return 0;
  double sum = 0;
  for (const auto& [time, rate] : samples_) sum += rate;
  return sum / static_cast<double>(samples_.size());
}

std::optional<NotifyEvent> HashrateWatch::Sample(double hashrate, int percent, TimePoint now) {
  while (!samples_.empty() && now - samples_.front().first > window_) samples_.pop_front();
  const double average = Average();
  samples_.emplace_back(now, hashrate);
  if (percent <= 0) {
    below_since_.reset();
    raised_ = false;
    return std::nullopt;
  }
  // During a drop the frozen baseline is used. For example, a baseline of 100 with percent 80
  // flags any rate under 80.
  const double baseline = below_since_ ? baseline_ : average;
  if (baseline > 0 && hashrate < baseline * percent / 100) {
    if (!below_since_) {
      below_since_ = now;
      baseline_ = average;
    }
    // There is one warning per drop: none before the hold elapses, and none again until recovery.
    if (raised_ || now - *below_since_ < hold_) return std::nullopt;
    raised_ = true;
    return NotifyEvent{
        .kind = notify_kind::kHashrateDrop,
        .severity = "warning",
        .title = fmt::format("Fleet hash rate dropped to {:.0f}% of its hourly average",
                             hashrate / baseline * 100),
        .figures = {{"hashrate", hashrate}, {"average", baseline}, {"percent", percent}}};
  }
  below_since_.reset();
  if (!raised_) return std::nullopt;
  raised_ = false;
  return NotifyEvent{.kind = notify_kind::kHashrateRecovered,
                     .severity = "success",
                     .title = "Fleet hash rate recovered",
                     .figures = {{"hashrate", hashrate}, {"average", baseline}}};
}

}  // namespace orefold::appcore
