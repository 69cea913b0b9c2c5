// BanList: remote IPs refused for a while after abuse (oversized lines,
// message floods, invalid-share spam). Entries carry a wall-clock expiry so the
// log can show it; an expired entry is dropped the first time it is looked up,
// and a cleanup thread sweeps the rest every five minutes.
//
// All methods are safe to call from any thread: one reader-writer lock guards
// the entries. The cleanup thread belongs to the list and is stopped and
// joined by its destructor. The clock must outlive the list.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "logger/logger.h"
#include "util/clock.h"

namespace orefold::stratum {

class BanList {
 public:
  static constexpr std::chrono::seconds kCleanupInterval{300};

  explicit BanList(const util::Clock& clock);
  ~BanList();
  BanList(const BanList&) = delete;
  BanList& operator=(const BanList&) = delete;

  // Bans `ip` until now + `duration`, replacing an earlier ban of it (a repeated
  // ban restarts the full duration). Logs "banned <ip> for 10m0s: <reason>"
  // when `log` is set.
  void Ban(const std::string& ip, std::string_view reason, std::chrono::seconds duration,
           const std::shared_ptr<logger::Logger>& log);

  // The expiry of a ban in force, or nothing. An entry whose expiry has passed
  // is deleted here and reported as not banned.
  std::optional<util::WallTime> IsBanned(const std::string& ip);

  // Deletes every entry whose expiry is before now; the cleanup thread calls it.
  void Sweep();
  std::size_t Size() const;

 private:
  struct Entry {
    util::WallTime expiry;
    std::string reason;
  };

  void CleanupLoop(std::stop_token stop);

  const util::Clock& clock_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mu_
  std::mutex wake_mu_;
  std::condition_variable_any wake_;
  std::jthread cleanup_;  // last member: started after everything it uses
};

// A whole-second duration the way the log shows it: 10m0s, 1h0m0s, 45s.
std::string FormatDuration(std::chrono::seconds duration);

}  // namespace orefold::stratum
