/*
 * Sends desktop notifications through a GApplication that is registered on first use on the main
 * thread. Clicking one fires the "show-view" action, and its string target goes to open_view_.
 */
#include "shell/desktop_notifications.h"

#include "shell/main_thread.h"

namespace orefold::shell {

DesktopNotifications::DesktopNotifications(std::function<void(const std::string&)> open_view)
    : open_view_(std::move(open_view)) {}

DesktopNotifications::~DesktopNotifications() {
  if (application_ != nullptr) g_object_unref(application_);
}

bool DesktopNotifications::Register() {
  // Registration is tried only once; every later call returns that first result, even a failure.
  if (application_ != nullptr) return registered_;
  application_ = g_application_new("org.orefold.Orefold", G_APPLICATION_NON_UNIQUE);
  GSimpleAction* show = g_simple_action_new("show-view", G_VARIANT_TYPE_STRING);
  // The raw this is the signal's user data, so the action must not fire after the object is
  // destroyed.
  g_signal_connect(show, "activate", G_CALLBACK(OnShowView), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(show));
  g_object_unref(show);
  registered_ = g_application_register(application_, nullptr, nullptr) != FALSE;
  return registered_;
}

void DesktopNotifications::OnShowView(GSimpleAction*, GVariant* view, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  if (notifications->open_view_) notifications->open_view_(g_variant_get_string(view, nullptr));
}

void DesktopNotifications::Show(const std::string& title, const std::string& tag,
                                const std::string& view) {
  // Copies the strings for the main thread; this is captured raw, so the object must still exist
  // when the task runs.
  RunOnMainThread([this, title, tag, view] {
    if (!Register()) return;
    GNotification* notification = g_notification_new(title.c_str());
    g_notification_set_default_action_and_target(notification, "app.show-view", "s", view.c_str());
    // The id is built from the tag, so a new notification with the same tag replaces the earlier
    // one.
    g_application_send_notification(application_, ("orefold-" + tag).c_str(), notification);
    g_object_unref(notification);
  });
}

}  // namespace orefold::shell
