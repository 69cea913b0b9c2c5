// The metrics page: every figure of one moment (MetricsSnapshot, filled by the
// application from the same sources as the dashboard) written as Prometheus
// text. Pure; thread-neutral.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metrics/bounded_labels.h"
#include "metrics/event_counters.h"
#include "metrics/histogram.h"

namespace orefold::metrics {

// One upstream pool of the proxy modes ("A", and "B" when splitting).
struct PoolFigures {
  std::string label;
  bool connected = false;
  bool healthy = false;  // connected, authorised and (split) judged usable
  std::uint64_t shares_forwarded = 0;
  double difficulty = 0;
};

// Notifications sent or failed per channel; the notifier fills it.
struct NotificationCount {
  std::string channel;
  std::string result;  // "sent" or "failed"
  std::uint64_t count = 0;
};

struct MetricsSnapshot {
  std::string version;
  std::int64_t process_uptime_sec = 0;
  std::int64_t stratum_uptime_sec = 0;
  bool stratum_running = false;
  std::string mining_mode;  // "solo" or "proxy"
  std::string coin;
  std::int64_t miners_connected = 0;
  double total_hashrate = 0;          // H/s, the statistics' estimate
  NamedValues worker_hashrates;       // worker name -> H/s, unbounded here
  std::uint64_t shares_accepted = 0;  // the dashboard's totals (kept across restarts)
  std::uint64_t shares_rejected = 0;
  EventCounts events;  // since this start
  double best_difficulty = 0;
  std::uint64_t blocks_found = 0;
  std::int64_t network_height = 0;
  double network_difficulty = 0;
  double network_hashrate = 0;
  NamedValues upstream_latency_ms;  // proxy modes: pool label -> average answer time
  std::vector<PoolFigures> pools;
  HistogramSnapshot share_checks;
  std::optional<std::int64_t> database_bytes;  // none without a database
  std::vector<NotificationCount> notifications;
};

std::string Render(const MetricsSnapshot& snapshot);

}  // namespace orefold::metrics
