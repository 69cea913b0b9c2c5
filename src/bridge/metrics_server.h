// MetricsServer: the Prometheus endpoint. Answers GET /metrics on its own
// address and port with the page its source builds, apart from the page's
// bridge (another port, no page token, no Host rules: scrapers are not
// browsers). With a token set, a scrape without "Authorization: Bearer
// <token>" gets 401; the token is compared in constant time and never logged.
//
// Threads: each open listener has one I/O thread, which serves every
// connection and calls the source. OpenMetrics and CloseMetrics are safe from
// any thread except that I/O thread; CloseMetrics returns once no scrape runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "appcore/metrics_listener.h"
#include "util/error.h"

namespace orefold::bridge {

class MetricsServer final : public appcore::MetricsListener {
 public:
  // `source` builds the page; it must stay callable until CloseMetrics returns.
  explicit MetricsServer(std::function<std::string()> source);
  ~MetricsServer() override;
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  Status OpenMetrics(const std::string& address, int port, const std::string& token) override;
  void CloseMetrics() override;

 private:
  class Listener;
  const std::function<std::string()> source_;
  std::mutex mu_;                       // guards listener_
  std::unique_ptr<Listener> listener_;  // present while open
};

}  // namespace orefold::bridge
