// HeadlessHost: the AppHost of `orefold --headless`, for machines without a
// display. There is no window: window operations do nothing, Quit ends the
// wait in Run when the application agrees to close, and events go to the pages
// connected to the bridge (none without one). Safe from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/shell_host.h"

namespace orefold::bridge {
class Bridge;
}

namespace orefold::shell {

class HeadlessHost final : public ShellHost {
 public:
  // `before_close` is consulted on Quit; true keeps the program running.
  // `bridge` (may be null) receives every event; it must outlive the host's use.
  HeadlessHost(std::function<bool()> before_close, std::shared_ptr<bridge::Bridge> bridge);

  void Emit(const std::string& name, const std::optional<nlohmann::ordered_json>& payload) override;
  bool HasListeners() const override;
  void Hide() override {}
  void Minimise() override {}
  void Quit() override;
  void Show() override {}
  void Unminimise() override {}

  // Blocks until Quit is granted (a stop signal quits through App::Shutdown).
  void Run() override;

 private:
  std::function<bool()> before_close_;
  const std::shared_ptr<bridge::Bridge> bridge_;
  std::mutex mu_;
  std::condition_variable quit_cv_;
  bool quit_ = false;
};

}  // namespace orefold::shell
