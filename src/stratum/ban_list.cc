/*
 * Keeps a map from IP to ban expiry and reason under a reader-writer lock. Ban writes an entry,
 * IsBanned reads it and deletes it once expired, and Sweep removes the remaining expired entries
 * in bulk. A background thread started in the constructor calls Sweep every kCleanupInterval until
 * the destructor stops and joins it.
 */
#include "stratum/ban_list.h"

#include <fmt/format.h>

namespace orefold::stratum {

BanList::BanList(const util::Clock& clock)
    : clock_(clock), cleanup_([this](std::stop_token stop) { CleanupLoop(stop); }) {}

BanList::~BanList() {
  // Requesting stop wakes the interruptible wait at once, and join waits out any Sweep still
  // running, so the thread never touches the map after the list is gone.
  cleanup_.request_stop();
  cleanup_.join();
}

void BanList::Ban(const std::string& ip, std::string_view reason, std::chrono::seconds duration,
                  const std::shared_ptr<logger::Logger>& log) {
  {
    std::unique_lock lock(mu_);
    entries_[ip] = Entry{clock_.WallNow() + duration, std::string(reason)};
  }
  // The log line is written after the lock is released, so a slow logger never holds up lookups.
  if (log) log->Warnf("stratum", "banned {} for {}: {}", ip, FormatDuration(duration), reason);
}

std::optional<util::WallTime> BanList::IsBanned(const std::string& ip) {
  {
    std::shared_lock lock(mu_);
    auto it = entries_.find(ip);
    if (it == entries_.end()) return std::nullopt;
    // An expiry equal to now still counts as banned; Sweep uses the same boundary, erasing only
    // expiries strictly before now.
    if (it->second.expiry >= clock_.WallNow()) return it->second.expiry;
  }
  std::unique_lock lock(mu_);
  auto it = entries_.find(ip);
  if (it == entries_.end()) return std::nullopt;
  // A new ban may have arrived between the two locks.
  if (it->second.expiry >= clock_.WallNow()) return it->second.expiry;
  entries_.erase(it);
  return std::nullopt;
}

void BanList::Sweep() {
  std::unique_lock lock(mu_);
  const util::WallTime now = clock_.WallNow();
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expiry < now; });
}

std::size_t BanList::Size() const {
  std::shared_lock lock(mu_);
  return entries_.size();
}

void BanList::CleanupLoop(std::stop_token stop) {
  std::unique_lock lock(wake_mu_);
  while (!stop.stop_requested()) {
    // Wakes early only when the list is being destroyed.
    wake_.wait_for(lock, stop, kCleanupInterval, [] { return false; });
    if (!stop.stop_requested()) Sweep();
  }
}

std::string FormatDuration(std::chrono::seconds duration) {
  const auto total = duration.count();
  // E.g. 3725s gives hours 1, minutes 2, seconds 5, printed "1h2m5s"; 600s gives "10m0s".
  const auto hours = total / 3600;
  const auto minutes = (total % 3600) / 60;
  const auto seconds = total % 60;
  if (hours != 0) return fmt::format("{}h{}m{}s", hours, minutes, seconds);
  if (minutes != 0) return fmt::format("{}m{}s", minutes, seconds);
  return fmt::format("{}s", seconds);
}

}  // namespace orefold::stratum
