/*
 * Builds the desktop window with its web view and tray, and runs the GTK main loop. Window
 * operations called from any thread are queued with RunOnMainThread and check window_, because
 * CloseWindow nulls it once the loop has ended. The tray exists only while a StatusNotifierWatcher
 * owns its bus name, which a name watch tracks. Closing passes through OnDelete, the quit dialog
 * or Quit; each asks App::OnBeforeClose and calls EndLoop when it returns false, and Run then
 * destroys the window.
 */
#include "shell/window_host.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "appcore/app.h"
#include "bridge/bridge.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "shell/data_directory.h"
#include "shell/icon.h"
#include "shell/main_thread.h"
#include "shell/web_view.h"

namespace orefold::shell {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 600;

// "http://127.0.0.1:10334/#token=…" → "http://127.0.0.1:10334".
std::string OriginOf(const std::string& url) {
  const auto host = url.find("://");
  if (host == std::string::npos) return {};
  return url.substr(0, url.find('/', host + 3));
}

// Without an executable path, an empty path is passed on to WebViewDataDirectory.
std::filesystem::path DataDirectory() {
  const auto executable = platform::ExecutablePath();
  return WebViewDataDirectory(executable ? *executable : std::filesystem::path());
}

// An empty result, when the instance directory is unknown or the file cannot be written, makes the
// tray use a stock icon.
std::filesystem::path TrayIconDirectory() {
  const auto dir = platform::InstanceDirectory();
  return dir && WriteIconFile(*dir) ? *dir : std::filesystem::path();
}

// A status area is a StatusNotifierWatcher on the session bus. Without one the
// tray library falls back to an old-style status icon whose updates read past
// the end of the icon search path and crash the program (without a session bus
// at all it crashes too), so the tray exists only while a watcher does.
constexpr const char* kTrayWatcher = "org.kde.StatusNotifierWatcher";

// Asks the bus daemon synchronously and waits at most 1000 ms. A failed call, a timeout or a reply
// that is not (b) counts as no watcher.
bool HasTrayWatcher(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kTrayWatcher), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// The CSS colour equals kBackground, so the window and the view show one colour before the page
// paints.
void PaintBackground(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(10, 14, 26); }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void SetIcon(GtkWidget* window) {
  // If drawing fails, the window keeps its default icon.
  GdkPixbuf* icon = IconPixbuf(256);
  if (icon == nullptr) return;
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
}

GtkWidget* NewWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Orefold");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  // The page draws its own title bar and window buttons.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  PaintBackground(window);
  SetIcon(window);
  return window;
}

}  // namespace

// The notification click shows the window and tells the page which view to open. The window is
// built before the status area is watched because ShowTray makes no tray while window_ is null.
WindowHost::WindowHost(appcore::App& app, std::shared_ptr<bridge::Bridge> bridge)
    : app_(app),
      bridge_(std::move(bridge)),
      notifications_([this](const std::string& view) {
        app_.ShowWindow();
        Emit("shell:show-view", nlohmann::ordered_json{{"view", view}});
      }) {
  BuildWindow();
  WatchStatusArea();
}

WindowHost::~WindowHost() {
  // Covers a host destroyed without Run; CloseWindow otherwise clears the watch and sets it to 0.
  if (tray_watch_ != 0) g_bus_unwatch_name(tray_watch_);
}

// Looked up now, so that a start in the background knows whether it has a tray
// icon to come back from, and watched, since a panel may start after the program
// (at login) or go.
void WindowHost::WatchStatusArea() {
  // Without a session bus there is neither tray nor watch, so closing the window always asks
  // first.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  if (HasTrayWatcher(bus)) ShowTray();
  // The watch may also report a name that is already owned; ShowTray's check on tray_ stops a
  // second Tray from being made.
  tray_watch_ = g_bus_watch_name_on_connection(
      bus, kTrayWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<WindowHost*>(self)->ShowTray();
      },
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<WindowHost*>(self)->HideTray();
      },
      this, nullptr);
  g_object_unref(bus);
}

// A window hidden behind the icon comes back with the icon gone: it would be out of reach.
void WindowHost::HideTray() {
  // If the window is already closed (window_ null), nothing is shown.
  if (!tray_) return;
  tray_.reset();
  if (window_ != nullptr && !gtk_widget_get_visible(window_)) app_.ShowWindow();
}

void WindowHost::ShowTray() {
  // After CloseWindow, window_ is null, so a late watcher makes no tray.
  if (tray_ || window_ == nullptr) return;
  tray_ = std::make_unique<Tray>(
      TrayActions{.show = [this] { app_.ShowWindow(); }, .quit = [this] { app_.Shutdown(); }},
      TrayIconDirectory());
}

void WindowHost::BuildWindow() {
  window_ = NewWindow();
  // Without a bridge the origin is empty, and the view shows only the inline notice from LoadPage.
  web_view_ = NewWebView(DataDirectory(), bridge_ ? OriginOf(bridge_->PageURL()) : "");
  gtk_container_add(GTK_CONTAINER(window_), web_view_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(web_view_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  LoadPage();
}

void WindowHost::LoadPage() {
  if (bridge_) {
    // "window=1" tells the page to draw the window buttons.
    const std::string url = bridge_->PageURL() + "&window=1";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view_), url.c_str());
    return;
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(web_view_),
                            "<body style='color:#ccc;font-family:sans-serif'>"
                            "<p>Orefold is running without its page.</p></body>",
                            nullptr);
}

void WindowHost::Emit(const std::string& name,
                      const std::optional<nlohmann::ordered_json>& payload) {
  if (bridge_) bridge_->Publish(name, payload);
}

bool WindowHost::HasListeners() const { return bridge_ && bridge_->HasClients(); }

// Each window operation is queued, so a caller on another thread returns before the operation
// happens; the null check covers tasks that run after CloseWindow.
void WindowHost::Hide() {
  RunOnMainThread([this] {
    if (window_ != nullptr) gtk_widget_hide(window_);
  });
}

void WindowHost::Minimise() {
  RunOnMainThread([this] {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
  });
}

void WindowHost::Show() {
  RunOnMainThread([this] {
    if (window_ == nullptr) return;
    // show_all before present makes the web view visible too when the window was never shown, as
    // after a hidden start.
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
  });
}

void WindowHost::Unminimise() {
  RunOnMainThread([this] {
    if (window_ != nullptr) gtk_window_deiconify(GTK_WINDOW(window_));
  });
}

void WindowHost::ToggleMaximise() {
  RunOnMainThread([this] {
    if (window_ == nullptr) return;
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  });
}

bool WindowHost::IsMaximised() const {
  // Shared with the task, which may run after this call has stopped waiting.
  auto answer = std::make_shared<std::promise<bool>>();
  auto read = [this, answer] {
    answer->set_value(window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_)));
  };
  auto state = answer->get_future();
  RunOnMainThread(std::move(read));
  // A timeout returns false without cancelling the task; the task later fills the shared promise,
  // and nobody reads it.
  return state.wait_for(std::chrono::seconds(1)) == std::future_status::ready && state.get();
}

void WindowHost::StartDrag() {
  RunOnMainThread([this] {
    // press_ holds a value only while the primary button is held on the page, so a drag request
    // without one does nothing; the reset lets one press start at most one drag.
    if (window_ == nullptr || !press_) return;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY,
                               static_cast<int>(press_->x_root), static_cast<int>(press_->y_root),
                               press_->time);
    press_.reset();
  });
}

bool WindowHost::ShowNotification(const std::string& title, const std::string& tag,
                                  const std::string& view) {
  notifications_.Show(title, tag, view);
  // Always true, even when DesktopNotifications shows nothing.
  return true;
}

gboolean WindowHost::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& press = static_cast<WindowHost*>(self)->press_;
  // Other buttons leave press_ as it is.
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    press = Press{event->x_root, event->y_root, event->time};
  } else {
    press.reset();  // released, or a double press that is the page's own
  }
  return FALSE;  // the page sees every click
}

void WindowHost::Quit() {
  RunOnMainThread([this] {
    // A true answer from OnBeforeClose keeps the loop running.
    if (!app_.OnBeforeClose()) EndLoop();
  });
}

void WindowHost::EndLoop() {
  // If Quit is granted before Run, gtk_main_level is 0; loop_ended_ then keeps Run from entering
  // gtk_main at all.
  loop_ended_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void WindowHost::Run() {
  // Without a tray a hidden window could not be reached: it is shown after all.
  // (A later launch from the menu brings a hidden one forward too.)
  if (!start_hidden_ || !tray_) gtk_widget_show_all(window_);
  // If the loop already ended, Run goes straight to CloseWindow.
  if (!loop_ended_) gtk_main();
  CloseWindow();
}

void WindowHost::CloseWindow() {
  // The dialog is destroyed before its parent. Cancelling the watch keeps any later watcher from
  // making a tray after window_ is gone.
  if (question_ != nullptr) gtk_widget_destroy(question_);
  gtk_widget_destroy(window_);
  question_ = window_ = web_view_ = nullptr;
  if (tray_watch_ != 0) g_bus_unwatch_name(tray_watch_);
  tray_watch_ = 0;
  tray_.reset();
}

gboolean WindowHost::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  // A tray object whose status area is not connected does not count, so the user is asked first.
  if (host->tray_ && host->tray_->Shown()) {
    if (!host->app_.OnBeforeClose()) host->EndLoop();
  } else {
    host->AskBeforeQuit();
  }
  return TRUE;  // the window stays; ending the loop closes it
}

void WindowHost::AskBeforeQuit() {
  // A second close while the question is open raises the question instead of making another.
  if (question_ != nullptr) {
    gtk_window_present(GTK_WINDOW(question_));
    return;
  }
  question_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL,
                                     GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Quit Orefold?");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question_),
      "Mining stops when Orefold quits. There is no tray icon here: a minimised Orefold comes "
      "back when you start it again.");
  gtk_dialog_add_buttons(GTK_DIALOG(question_), "Keep running", GTK_RESPONSE_CANCEL, "Quit",
                         GTK_RESPONSE_ACCEPT, nullptr);
  g_signal_connect(question_, "response", G_CALLBACK(OnQuitAnswer), this);
  gtk_widget_show_all(question_);
}

void WindowHost::OnQuitAnswer(GtkDialog* dialog, int response, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  // Any answer other than Quit, including closing the dialog, hands the close to the App as a tray
  // close would, and that may still end the loop.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  host->question_ = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    host->app_.Shutdown();
  } else if (host->app_.OnBeforeClose() == false) {
    host->EndLoop();
  }
}

void WindowHost::OnLoadChanged(GtkWidget*, int load_event, gpointer self) {
  // Only the finished stage counts; OnPageLoaded filters out a finish that follows a failure.
  if (load_event == WEBKIT_LOAD_FINISHED) static_cast<WindowHost*>(self)->OnPageLoaded();
}

gboolean WindowHost::OnLoadFailed(GtkWidget*, int, char*, GError* error, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  // WebKit emits load-failed before the same load's finished stage, so the flag marks that finish
  // as failed; returning FALSE leaves WebKit's default handling in place.
  host->load_failed_ = true;
  host->Log(true, std::string("the window could not load the page: ") + error->message);
  return FALSE;
}

void WindowHost::OnPageLoaded() {
  // exchange clears the failure flag as it reads it, so a later load can still report ready;
  // OnDomReady runs at most once per host.
  if (page_ready_ || std::exchange(load_failed_, false)) return;
  page_ready_ = true;
  Log(false, "the window shows the page");
  app_.OnDomReady();
}

void WindowHost::Log(bool error, const std::string& message) const {
  // Without a logger the message is dropped.
  const auto log = app_.GetLogger();
  if (!log) return;
  error ? log->Error("shell", message) : log->Info("shell", message);
}

}  // namespace orefold::shell
