/*
 * Sends events to the bridge when there is one. Run blocks its caller on a condition variable
 * until Quit sets quit_ under the mutex.
 */
#include "shell/headless_host.h"

#include "bridge/bridge.h"

namespace orefold::shell {

HeadlessHost::HeadlessHost(std::function<bool()> before_close,
                           std::shared_ptr<bridge::Bridge> bridge)
    : before_close_(std::move(before_close)), bridge_(std::move(bridge)) {}

void HeadlessHost::Emit(const std::string& name,
                        const std::optional<nlohmann::ordered_json>& payload) {
  if (bridge_) bridge_->Publish(name, payload);
}

bool HeadlessHost::HasListeners() const { return bridge_ && bridge_->HasClients(); }

void HeadlessHost::Quit() {
  // A true answer keeps Run blocked. Run's predicate rechecks quit_, so a Quit granted before Run
  // is not lost.
  if (before_close_ && before_close_()) return;
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  quit_cv_.notify_all();
}

void HeadlessHost::Run() {
  std::unique_lock lock(mu_);
  quit_cv_.wait(lock, [this] { return quit_; });
}

}  // namespace orefold::shell
