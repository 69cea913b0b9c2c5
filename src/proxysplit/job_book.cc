// Per-pool recent jobs.
#include "proxysplit/job_book.h"

#include <algorithm>

namespace orefold::proxysplit {

void JobBook::Add(int pool, const SplitJob& job) {
  auto& jobs = jobs_[pool];
  // Erasing a same-id entry before push_back moves a refreshed job to the newest end, so an
  // overflow evicts only the oldest distinct job.
  std::erase_if(jobs, [&](const BookedJob& booked) { return booked.id == job.id; });
  jobs.push_back({pool, job.id, job.pool_job.job_id, job.pool_en2_size, job.difficulty});
  if (jobs.size() > kJobsPerPool) jobs.pop_front();
}

std::optional<BookedJob> JobBook::Find(std::string_view id) const {
  // The text before the first colon picks the pool; an id with no colon is passed whole. The
  // search then runs newest first.
  const std::optional<int> pool = LabelIndex(id.substr(0, id.find(':')));
  if (!pool) return std::nullopt;
  const auto& jobs = jobs_[*pool];
  const auto found =
      std::find_if(jobs.rbegin(), jobs.rend(), [&](const BookedJob& b) { return b.id == id; });
  if (found == jobs.rend()) return std::nullopt;
  return *found;
}

}  // namespace orefold::proxysplit
