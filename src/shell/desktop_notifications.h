// DesktopNotifications: the system notifications of the window mode, sent
// through GIO (GNotification on a GApplication of our own, which reaches the
// desktop's notification service over the session bus). Clicking one runs
// `open_view` with the page's view that shows the event. Without a session bus
// nothing is shown.
//
// Threads: Show from any thread; GIO is called and `open_view` runs on the main thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace orefold::shell {

class DesktopNotifications {
 public:
  explicit DesktopNotifications(std::function<void(const std::string& view)> open_view);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // One notification per `tag`: a newer one of the same kind replaces it.
  void Show(const std::string& title, const std::string& tag, const std::string& view);

 private:
  bool Register();  // main thread
  static void OnShowView(GSimpleAction* action, GVariant* view, gpointer self);

  const std::function<void(const std::string&)> open_view_;
  GApplication* application_ = nullptr;  // main thread only
  bool registered_ = false;
};

}  // namespace orefold::shell
