// ProxyStats: the proxy modes' share counters and the moving average of the
// pool's answer time, and ProxyDiagnostics, the record the user interface
// shows. The stats object is shared with forwards still in flight, so a
// pool's late verdict never touches a server that has gone.
//
// Thread safety: counters are atomics; the latency averages have their own mutex.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace orefold::stratum {

struct ProxyCounters {
  std::atomic<std::uint64_t> in{0};         // submits seen, before validation
  std::atomic<std::uint64_t> valid{0};      // passed validation
  std::atomic<std::uint64_t> forwarded{0};  // sent to the pool
  std::atomic<std::uint64_t> up_accepted{0};
  std::atomic<std::uint64_t> up_rejected{0};
  std::atomic<std::uint64_t> below{0};  // valid but under the pool's difficulty
  std::atomic<std::uint64_t> duplicate{0};
  std::atomic<std::uint64_t> stale{0};  // job not found
};

class ProxyStats {
 public:
  ProxyCounters& Counters() { return counters_; }
  const ProxyCounters& Counters() const { return counters_; }
  // Milliseconds with microsecond resolution; the first sample is taken as
  // it is, later ones weigh a tenth. Kept over all answers and for each pool
  // (0 = A, 1 = B); an answer no pool gave (`pool` < 0) counts only in the first.
  void RecordLatency(std::chrono::microseconds latency, int pool = 0);
  double AverageLatencyMs() const;
  double PoolLatencyMs(int pool) const;  // 0 before the pool's first answer

 private:
  ProxyCounters counters_;
  mutable std::mutex latency_mu_;
  double latency_ms_ = 0;                  // guarded by latency_mu_
  std::array<double, 2> pool_latency_ms_{};  // guarded by latency_mu_
};

struct ProxyDiagnostics {
  std::uint64_t shares_in = 0;
  std::uint64_t shares_valid = 0;
  std::uint64_t shares_fwd = 0;
  std::uint64_t shares_accepted = 0;
  std::uint64_t shares_rejected = 0;
  std::uint64_t shares_below = 0;
  std::uint64_t shares_dupe = 0;
  std::uint64_t shares_stale = 0;
  double upstream_diff = 0;
  std::map<std::string, double> miner_diffs{};  // by worker name, ascending
  std::map<std::string, std::uint64_t> miner_dupes{};
  std::map<std::string, std::uint64_t> miner_accepted{};
  std::string active_pool{};  // split mode only; left out of the JSON when empty
};

ProxyDiagnostics DiagnosticsFrom(const ProxyCounters& counters, double upstream_diff);
nlohmann::ordered_json ToJSON(const ProxyDiagnostics& diagnostics);

}  // namespace orefold::stratum
