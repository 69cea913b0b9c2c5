#include "metrics/event_counters.h"

#include "metrics/bounded_labels.h"

namespace orefold::metrics {
namespace {

// The counter of `key`, or of "other" once the map holds `limit` keys
// ("other" itself may be the one over the limit).
template <class Value>
Value& Bounded(std::map<std::string, Value>& counters, std::string_view key, std::size_t limit) {
  std::string name = CutLabel(key);
  if (auto found = counters.find(name); found != counters.end()) return found->second;
  if (counters.size() >= limit) name = kOtherLabel;
  return counters[name];
}

}  // namespace

void EventCounters::ShareAccepted(std::string_view worker) {
  std::lock_guard lock(mu_);
  ++Bounded(counts_.by_worker, worker, max_workers_).accepted;
}

void EventCounters::ShareRejected(std::string_view worker, std::string_view reason) {
  std::lock_guard lock(mu_);
  ++Bounded(counts_.by_worker, worker, max_workers_).rejected;
  ++Bounded(counts_.rejects_by_reason, ReasonLabel(reason), kMaxReasons);
}

void EventCounters::BlockRejected() {
  std::lock_guard lock(mu_);
  ++counts_.blocks_rejected;
}

EventCounts EventCounters::Snapshot() const {
  std::lock_guard lock(mu_);
  return counts_;
}

}  // namespace orefold::metrics
