// EventCounters: counters of Stratum events since the program started, for the
// metrics page: shares by worker and verdict, rejects by reason, block
// candidates the node refused. Labels are bounded when counted: names are cut
// (bounded_labels.h), and a worker or reason first seen after the limit counts
// under "other", so that every series only ever grows, as counters must.
// Reasons are counted by kind (ReasonLabel).
//
// Thread safety: every method is safe from any thread; one mutex guards the
// maps, held only for a lookup and an increment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orefold::metrics {

struct ShareCounts {
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
};

struct EventCounts {
  std::map<std::string, ShareCounts> by_worker;
  std::map<std::string, std::uint64_t> rejects_by_reason;
  std::uint64_t blocks_rejected = 0;
};

class EventCounters {
 public:
  static constexpr std::size_t kMaxReasons = 32;

  explicit EventCounters(std::size_t max_workers = 1000) : max_workers_(max_workers) {}

  void ShareAccepted(std::string_view worker);
  void ShareRejected(std::string_view worker, std::string_view reason);
  void BlockRejected();
  EventCounts Snapshot() const;

 private:
  const std::size_t max_workers_;
  mutable std::mutex mu_;
  EventCounts counts_;  // guarded by mu_
};

}  // namespace orefold::metrics
