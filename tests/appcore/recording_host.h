// An AppHost that records every call, for tests of the application core.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "appcore/app_host.h"

namespace orefold::testing {

// Emit records each event and the window methods record their names, both under one mutex; the
// accessors return copies, so a test can read while the App's threads keep recording.
class RecordingHost final : public appcore::AppHost {
 public:
  struct Event {
    std::string name;
    std::optional<nlohmann::ordered_json> payload;
  };

  void Emit(const std::string& name,
            const std::optional<nlohmann::ordered_json>& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({name, payload});
  }
  void Hide() override { Call("Hide"); }
  void Minimise() override { Call("Minimise"); }
  void Quit() override { Call("Quit"); }
  void Show() override { Call("Show"); }
  void Unminimise() override { Call("Unminimise"); }
  // The flipped flag is what IsMaximised reports, so toggling twice restores it.
  void ToggleMaximise() override {
    Call("ToggleMaximise");
    maximised_ = !maximised_;
  }
  bool IsMaximised() const override { return maximised_; }
  void StartDrag() override { Call("StartDrag"); }

  std::vector<Event> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Filtering runs on the copy from Events, so the mutex is held only while copying.
  std::vector<Event> EventsNamed(const std::string& name) const {
    std::vector<Event> named;
    for (auto& e : Events()) {
      if (e.name == name) named.push_back(e);
    }
    return named;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void Call(const char* name) {
    std::lock_guard lock(mu_);
    calls_.push_back(name);
  }

  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> calls_;
  // The flag is atomic rather than guarded by mu_, since IsMaximised is const and reads it without
  // locking.
  std::atomic<bool> maximised_{false};
};

}  // namespace orefold::testing
