// AppHost: how the application core reaches the window (or the headless host).
// Implementations must accept Emit from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orefold::appcore {

class AppHost {
 public:
  virtual ~AppHost() = default;

  // Delivers a named event with its payload (absent for events without one) to the page.
  virtual void Emit(const std::string& name,
                    const std::optional<nlohmann::ordered_json>& payload) = 0;
  // False while no page is attached: per-share events are then not even built.
  virtual bool HasListeners() const { return true; }
  virtual void Hide() = 0;
  virtual void Minimise() = 0;
  // Asks the shell to end the program; the shell consults OnBeforeClose first.
  virtual void Quit() = 0;
  virtual void Show() = 0;
  virtual void Unminimise() = 0;
  // Maximises the window, or restores it when it is maximised.
  virtual void ToggleMaximise() {}
  virtual bool IsMaximised() const { return false; }
  // A system notification (window mode); clicking it opens the page on `view`.
  // `tag` groups notifications of one kind. False when there is no desktop to
  // show it on: the headless host has none.
  virtual bool ShowNotification(const std::string& title, const std::string& tag,
                                const std::string& view) {
    (void)title, (void)tag, (void)view;
    return false;
  }
  // Lets the user move the window with the mouse button held since the last press on it.
  virtual void StartDrag() {}
};

}  // namespace orefold::appcore
