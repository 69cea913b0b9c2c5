/*
 * Decides which best-share notifications a share raises by tracking the all-time best, the current
 * day's best and each worker's best. Every event then passes through Allowed, which blocks
 * everything during the quiet period after start and spaces repeats per key. The day is a number
 * supplied by the caller; a change of day resets the day's best before the share is compared.
 */
#include "appcore/best_share_watch.h"

#include <fmt/format.h>

namespace orefold::appcore {

bool BestShareWatch::Allowed(const std::string& key, TimePoint now) {
  // During the quiet period nothing is raised and nothing is recorded.
  if (now < quiet_until_) return false;
  const auto it = last_raised_.find(key);
  if (it != last_raised_.end() && now - it->second < spacing_) return false;
  // The time is recorded only when the event is allowed, so suppressed events do not push back the
  // next one.
  last_raised_[key] = now;
  return true;
}

std::vector<NotifyEvent> BestShareWatch::Share(const std::string& worker, double difficulty,
                                               std::int64_t day, TimePoint now) {
  std::vector<NotifyEvent> events;
  // day_ starts at 0, so the first share of any other day resets day_best_.
  if (day != day_) {
    day_ = day;
    day_best_ = 0;
  }
  const nlohmann::ordered_json figures{{"difficulty", difficulty}, {"worker", worker}};
  const double previous_all_time = all_time_;
  bool all_time = false;
  if (difficulty > all_time_) {
    all_time_ = difficulty;
    // With no earlier all-time best (0, nothing restored), the first share only records its value
    // and raises no event.
    all_time = previous_all_time > 0;
    if (all_time && Allowed(notify_kind::kBestShare, now)) {
      events.push_back({.kind = notify_kind::kBestShare,
                        .severity = "success",
                        .title = fmt::format("New best share: {:.6g} ({})", difficulty, worker),
                        .figures = figures});
    }
  }
  if (difficulty > day_best_) {
    const bool had_best = day_best_ > 0;
    day_best_ = difficulty;
    // A share that set a new all-time best is not told again as the day's best, although day_best_
    // is still updated.
    if (had_best && !all_time && Allowed(notify_kind::kDayBestShare, now)) {
      events.push_back({.kind = notify_kind::kDayBestShare,
                        .title = fmt::format("Best share today: {:.6g} ({})", difficulty, worker),
                        .figures = figures});
    }
  }
  // operator[] inserts 0 for an unseen worker, so that worker's first share only records its
  // value.
  double& worker_best = workers_[worker];
  if (difficulty > worker_best) {
    const bool had_best = worker_best > 0;
    worker_best = difficulty;
    if (had_best && !all_time &&
        Allowed(std::string(notify_kind::kWorkerBestShare) + ":" + worker, now)) {
      events.push_back({.kind = notify_kind::kWorkerBestShare,
                        .title = fmt::format("New best share for {}: {:.6g}", worker, difficulty),
                        .figures = figures});
    }
  }
  return events;
}

}  // namespace orefold::appcore
