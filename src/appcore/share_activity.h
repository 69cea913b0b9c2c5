// ShareActivity: the recent accepted shares the dashboard draws as bars, and
// the last accepted share in full.
//
// Threads: every method is safe from any thread; one lock guards both.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "appcore/records.h"

namespace orefold::appcore {

class ShareActivity {
 public:
  static constexpr std::size_t kMaxBars = 48;

  void Record(const LastShareInfo& share);
  // The bars read back from the database at start-up, oldest first.
  void RestoreBars(std::deque<ShareBarPoint> bars);

  std::vector<ShareBarPoint> GetShareBars() const;
  std::optional<LastShareInfo> GetLastShare() const;

 private:
  mutable std::mutex mu_;
  std::deque<ShareBarPoint> bars_;
  std::optional<LastShareInfo> last_;
};

}  // namespace orefold::appcore
