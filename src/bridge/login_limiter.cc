#include "bridge/login_limiter.h"

#include <iterator>

namespace orefold::bridge {

LoginLimiter::LoginLimiter(LoginLimits limits) : limits_(limits) {}

bool LoginLimiter::Blocked(const std::string& address, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(address);
  return it != entries_.end() && now - it->second.first < limits_.window &&
         it->second.failures >= limits_.max_failures;
}

void LoginLimiter::Failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(address);
  if (it != entries_.end() && now - it->second.first >= limits_.window) {
    it->second = Entry{now, 0};
  }
  if (it == entries_.end()) {
    if (entries_.size() >= limits_.max_addresses) PruneLocked(now);
    it = entries_.emplace(address, Entry{now, 0}).first;
  }
  ++it->second.failures;
}

// Forgets the addresses whose window has passed; when every one is recent,
// an arbitrary one, so that the table never outgrows its bound.
void LoginLimiter::PruneLocked(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.first >= limits_.window; });
  if (entries_.size() >= limits_.max_addresses) entries_.erase(entries_.begin());
}

}  // namespace orefold::bridge
