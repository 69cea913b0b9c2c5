/*
 * Keeps the last kMaxBars accepted shares as (time, difficulty) bars, plus the latest share.
 * Readers get copies taken under mu_, never a half-finished Record.
 */
#include "appcore/share_activity.h"

namespace orefold::appcore {

void ShareActivity::Record(const LastShareInfo& share) {
  std::lock_guard lock(mu_);
  bars_.push_back({share.Time, share.Difficulty});
  while (bars_.size() > kMaxBars) bars_.pop_front();
  last_ = share;
}

void ShareActivity::RestoreBars(std::deque<ShareBarPoint> bars) {
  std::lock_guard lock(mu_);
  // No trimming happens here; the next Record cuts the deque back to kMaxBars.
  bars_ = std::move(bars);
}

std::vector<ShareBarPoint> ShareActivity::GetShareBars() const {
  std::lock_guard lock(mu_);
  return {bars_.begin(), bars_.end()};
}

std::optional<LastShareInfo> ShareActivity::GetLastShare() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace orefold::appcore
