// PoolOperations: the connection page's pool operations: testing a pool with a
// client of its own, and the state of the running pool connections and the
// proxy's share counters.
//
// Threads: every method is safe from any thread; a pool test blocks for up to
// its connection time-out and a few seconds for the first job.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appcore/records.h"
#include "config/settings.h"
#include "logger/logger.h"
#include "modes/mining_mode.h"

namespace orefold::appcore {

// What the pool operations read from the application, each when needed.
struct PoolSources {
  std::function<config::Settings()> settings;
  std::function<std::shared_ptr<logger::Logger>()> log;  // may give null
  std::function<modes::ModeServices()> services;         // all null without a mode
};

class PoolOperations {
 public:
  explicit PoolOperations(PoolSources sources);

  // `password` may be the masked saved one of that pool.
  PoolTest TestUpstreamConnection(const std::string& url, const std::string& worker,
                                  const std::string& password);
  UpstreamStatus GetUpstreamStatus() const;
  ProxyReport GetProxyDiagnostics() const;

 private:
  PoolSources sources_;
};

}  // namespace orefold::appcore
