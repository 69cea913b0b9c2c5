// MetricsEndpoint: turns the metrics settings (App section) into an open or
// closed metrics listener: opened at start-up when enabled, reopened when the
// address, port or token changes, closed when turned off and at shutdown. A
// listener that cannot open (a port in use) is logged; mining goes on without
// it. The token is never logged. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "appcore/metrics_listener.h"
#include "config/settings.h"
#include "logger/logger.h"

namespace orefold::appcore {

class MetricsEndpoint {
 public:
  // Set once, before Apply; null (no metrics server) leaves the endpoint off.
  void SetListener(std::shared_ptr<MetricsListener> listener);
  void SetLogger(std::shared_ptr<logger::Logger> log);

  // Opens, reopens or closes the listener to match `app`.
  void Apply(const config::AppConfig& app);
  void Close();

 private:
  struct Bound {
    std::string address;
    int port = 0;
    std::string token;
    bool operator==(const Bound&) const = default;
  };
  void CloseLocked();

  std::mutex mu_;  // guards everything below; the listener is called under it
  std::shared_ptr<MetricsListener> listener_;
  std::shared_ptr<logger::Logger> log_;
  bool open_ = false;
  Bound bound_;  // what the open listener serves
};

}  // namespace orefold::appcore
