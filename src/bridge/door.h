// Door: one listener's access rules. The loopback door takes the per-start
// token; the local network's door takes the long-lived page key, counts the
// wrong keys each address offers, and is shut when that page is turned off.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/access.h"
#include "bridge/login_limiter.h"

namespace orefold::bridge {

struct Door {
  HostRules hosts;
  std::function<bool(std::string_view offered)> key_matches;
  std::shared_ptr<LoginLimiter> limiter;  // null: no limit (loopback)
  bool lan = false;
  std::atomic<bool> shut{false};  // set once the listener closed: every call is refused
};

}  // namespace orefold::bridge
