// JobBook: the recent jobs of each pool by folded id, so that a share finds
// its pool, the pool's own job id and the difficulty it is judged against.
// Each pool has its own bounded list: one pool's job rate never evicts the
// other pool's current job.
// Not thread-safe: the owner serialises every call.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "proxysplit/split_job.h"

namespace orefold::proxysplit {

struct BookedJob {
  int pool = 0;
  std::string id;       // folded
  std::string pool_job_id;
  int pool_en2_size = 0;
  double difficulty = 0;
};

class JobBook {
 public:
  // Jobs kept per pool; a pool keeps its last 16 non-clean jobs live.
  static constexpr std::size_t kJobsPerPool = 16;

  // Adds the job, or refreshes it when its id is already booked.
  void Add(int pool, const SplitJob& job);
  std::optional<BookedJob> Find(std::string_view id) const;

 private:
  std::array<std::deque<BookedJob>, 2> jobs_;  // oldest first
};

}  // namespace orefold::proxysplit
