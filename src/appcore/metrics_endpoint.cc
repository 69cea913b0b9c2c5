/*
 * Keeps the metrics listener in step with the App settings. Apply closes it when metrics are
 * disabled or no listener is set. It leaves it alone when the address, port and token are
 * unchanged, and otherwise closes and reopens it. Failures to open are only logged.
 */
#include "appcore/metrics_endpoint.h"

namespace orefold::appcore {

void MetricsEndpoint::SetListener(std::shared_ptr<MetricsListener> listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

void MetricsEndpoint::SetLogger(std::shared_ptr<logger::Logger> log) {
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void MetricsEndpoint::Apply(const config::AppConfig& app) {
  std::lock_guard lock(mu_);
  const Bound wanted{app.MetricsAddress, app.MetricsPort, app.MetricsToken};
  if (!app.MetricsEnabled || !listener_) {
    CloseLocked();
    return;
  }
  // All three fields are compared, so a token change alone also reopens the listener.
  if (open_ && bound_ == wanted) return;
  CloseLocked();
  // On failure open_ stays false, so the next Apply retries even with unchanged settings.
  if (auto opened = listener_->OpenMetrics(wanted.address, wanted.port, wanted.token); !opened) {
    if (log_) log_->Warnf("metrics", "no metrics endpoint: {}", opened.error().Message());
    return;
  }
  open_ = true;
  bound_ = wanted;
  if (log_) {
    log_->Infof("metrics", "metrics served at http://{}:{}/metrics{}", wanted.address, wanted.port,
                wanted.token.empty() ? "" : " (bearer token required)");
  }
}

void MetricsEndpoint::Close() {
  std::lock_guard lock(mu_);
  CloseLocked();
}

void MetricsEndpoint::CloseLocked() {
  if (!open_) return;
  listener_->CloseMetrics();
  open_ = false;
  if (log_) log_->Info("metrics", "metrics endpoint closed");
}

}  // namespace orefold::appcore
