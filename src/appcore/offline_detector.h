// OfflineDetector: tells when a miner has gone quiet and when it is back,
// judged by its shares rather than its connection. A miner is offline after
// no share for max(min_silence, interval_factor x its expected share
// interval), or once it has been disconnected for reconnect_grace without
// coming back. It is back with its next share. One offline/back pair per
// episode: a miner that drops and returns within the limits raises nothing.
// Miners are keyed by worker name, since a reconnect opens a new session.
//
// Not thread-safe: the notifier calls it under its lock, with the time.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orefold::appcore {

struct OfflineLimits {
  std::chrono::steady_clock::duration min_silence = std::chrono::minutes(10);
  double interval_factor = 10;
  std::chrono::steady_clock::duration reconnect_grace = std::chrono::minutes(2);
};

struct MinerChange {
  std::string worker{};
  bool online = false;
  std::string reason{};  // offline: "no shares" or "disconnected"
  std::chrono::steady_clock::duration silent_for{};
};

class OfflineDetector {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit OfflineDetector(OfflineLimits limits) : limits_(limits) {}

  void Connected(const std::string& worker, TimePoint now);
  void Disconnected(const std::string& worker, TimePoint now);
  // A share; `expected_interval` is the miner's expected time between shares
  // at its difficulty and hash rate (zero when unknown). A change when it was offline.
  std::optional<MinerChange> Share(const std::string& worker,
                                   std::chrono::duration<double> expected_interval, TimePoint now);
  void Clear() { miners_.clear(); }
  // The miners that went offline since the last call.
  std::vector<MinerChange> Check(TimePoint now);

 private:
  struct Miner {
    int sessions = 0;
    TimePoint last_share{};
    TimePoint disconnected_at{};
    std::chrono::duration<double> expected{};
    bool offline = false;
  };
  std::chrono::steady_clock::duration SilenceLimit(const Miner& miner) const;

  const OfflineLimits limits_;
  std::map<std::string, Miner> miners_;
};

}  // namespace orefold::appcore
