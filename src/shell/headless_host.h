// HeadlessHost: the AppHost of `orefold --headless`, for machines without a
// display. There is no window: window operations do nothing, and Quit ends the
// wait in Run when the application agrees to close. Safe from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "appcore/app_host.h"

namespace orefold::shell {

class HeadlessHost final : public appcore::AppHost {
 public:
  // `before_close` is consulted on Quit; true keeps the program running.
  explicit HeadlessHost(std::function<bool()> before_close);

  void Emit(const std::string& name, const std::optional<nlohmann::ordered_json>& payload) override;
  bool HasListeners() const override { return false; }
  void Hide() override {}
  void Minimise() override {}
  void Quit() override;
  void Show() override {}
  void Unminimise() override {}

  // Blocks until SIGINT or SIGTERM arrives or Quit is granted. Call BlockSignals
  // before any thread is started so that the signals reach only this wait.
  void Run();
  static void BlockSignals();

 private:
  std::function<bool()> before_close_;
  std::mutex mu_;
  std::condition_variable quit_cv_;
  bool quit_ = false;
};

}  // namespace orefold::shell
