// LoginLimiter: wrong keys offered from one address. Once an address has offered
// `max_failures` wrong keys within `window` of its first, it is refused (even
// with the right key) until that window has passed, so that guessing the key
// from the network is hopeless. Memory stays bounded. Safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orefold::bridge {

struct LoginLimits {
  int max_failures = 5;
  std::chrono::seconds window{60};
  std::size_t max_addresses = 4096;  // addresses remembered at once
};

class LoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginLimiter(LoginLimits limits = {});

  bool Blocked(const std::string& address, Clock::time_point now) const;
  void Failed(const std::string& address, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point first;
    int failures = 0;
  };
  void PruneLocked(Clock::time_point now);

  const LoginLimits limits_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mu_
};

}  // namespace orefold::bridge
