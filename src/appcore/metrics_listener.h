// MetricsListener: what serves the metrics page (the bridge's metrics server),
// as the metrics settings drive it.
#pragma once

#include <string>

#include "util/error.h"

namespace orefold::appcore {

class MetricsListener {
 public:
  virtual ~MetricsListener() = default;
  // Serves GET /metrics on `address` (IPv4) and `port`; a non-empty `token`
  // must come as "Authorization: Bearer <token>". Replaces a listener already open.
  virtual Status OpenMetrics(const std::string& address, int port, const std::string& token) = 0;
  // Closes the listener and its connections, and waits until no scrape runs. Idempotent.
  virtual void CloseMetrics() = 0;
};

}  // namespace orefold::appcore
