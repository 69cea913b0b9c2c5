/*
 * Creates a WebKit view whose navigation is held to one origin. The origin string is attached to
 * the widget as object data, and the decide-policy handler reads it back for each navigation or
 * new-window request. Requests off that origin are ignored. Off-origin requests that come from a
 * user gesture and carry an http or https address go to the desktop's URI handler instead.
 */
#include "shell/web_view.h"

#include <webkit2/webkit2.h>

namespace orefold::shell {
namespace {

constexpr const char* kOriginKey = "orefold-origin";

bool OnOrigin(const char* uri, const char* origin) {
  const std::string text = uri != nullptr ? uri : "";
  const std::string allowed = std::string(origin) + "/";
  return text.rfind(allowed, 0) == 0 || text == "about:blank";
}

// Other addresses belong in the user's browser, never inside the program's window.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are left to WebKit's default; only navigation and new-window decisions
  // reach the checks below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto* origin = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOriginKey));
  // An on-origin new-window request is still ignored, so only navigations inside this view
  // proceed.
  if (OnOrigin(uri, origin) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  const bool clicked = webkit_navigation_action_is_user_gesture(action);
  const std::string text = uri != nullptr ? uri : "";
  // Only user-initiated web addresses leave the view; script-driven requests and other schemes are
  // dropped silently. Returning TRUE marks the decision as handled.
  if (clicked && (text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri,
                           GDK_CURRENT_TIME, nullptr);
  }
  return TRUE;
}

// A non-empty directory is used for both website data and cache.
WebKitWebContext* NewContext(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return webkit_web_context_new();
  const std::string dir = data_dir.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

GtkWidget* NewWebView(const std::filesystem::path& data_dir, const std::string& origin) {
  WebKitWebContext* context = NewContext(data_dir);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  // The view holds the context, so this reference is dropped; the returned view stays floating
  // until a container adopts it.
  g_object_unref(context);
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &kBackground);
  // Composited drawing needs working GPU drivers and shows an empty view
  // without them (virtual displays, remote sessions); the page needs no GPU.
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The copied origin is freed together with the view.
  g_object_set_data_full(G_OBJECT(view), kOriginKey, g_strdup(origin.c_str()), g_free);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  return view;
}

}  // namespace orefold::shell
