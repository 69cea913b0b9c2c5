// WindowHost: the AppHost of the desktop. One frameless window whose web view
// shows the bridge's page, and the tray icon. Closing the window asks the App
// (OnBeforeClose: minimise unless quitting); where no tray shows the icon, it
// first asks the user whether to quit, since a minimised window could not be
// found again.
//
// Threads: Emit and HasListeners go straight to the bridge and are safe from
// any thread; the window operations may be called from any thread and run on
// the main thread. Construct and Run on the main thread (after OpenDisplay).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "shell/desktop_notifications.h"
#include "shell/shell_host.h"
#include "shell/tray.h"

namespace orefold::appcore {
class App;
}
namespace orefold::bridge {
class Bridge;
}

namespace orefold::shell {

class WindowHost final : public ShellHost {
 public:
  WindowHost(appcore::App& app, std::shared_ptr<bridge::Bridge> bridge);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void Emit(const std::string& name, const std::optional<nlohmann::ordered_json>& payload) override;
  bool HasListeners() const override;
  void Hide() override;
  void Minimise() override;
  void Quit() override;
  void Show() override;
  void Unminimise() override;
  void ToggleMaximise() override;
  // Asks the main thread; false when it does not answer within a second.
  bool IsMaximised() const override;
  // Moves the window with the primary button held since its last press on the page.
  void StartDrag() override;
  // A system notification; clicking it shows the window on the page's `view`.
  bool ShowNotification(const std::string& title, const std::string& tag,
                        const std::string& view) override;

  // Shows the window and runs the GTK loop until a Quit is granted (a stop
  // signal asks through App::Shutdown); then closes the window and the tray.
  void Run() override;
  void StartHidden() override { start_hidden_ = true; }

 private:
  void BuildWindow();
  void LoadPage();
  void EndLoop();
  void CloseWindow();
  void AskBeforeQuit();
  void WatchStatusArea();
  void ShowTray();
  void HideTray();
  void OnPageLoaded();
  void Log(bool error, const std::string& message) const;

  static gboolean OnButton(GtkWidget* view, GdkEventButton* event, gpointer self);
  static gboolean OnDelete(GtkWidget* window, GdkEvent* event, gpointer self);
  static void OnLoadChanged(GtkWidget* view, int load_event, gpointer self);
  static gboolean OnLoadFailed(GtkWidget* view, int load_event, char* uri, GError* error,
                               gpointer self);
  static void OnQuitAnswer(GtkDialog* dialog, int response, gpointer self);

  appcore::App& app_;
  const std::shared_ptr<bridge::Bridge> bridge_;
  // Main thread only.
  GtkWidget* window_ = nullptr;
  GtkWidget* web_view_ = nullptr;
  GtkWidget* question_ = nullptr;  // the quit question while it is open
  std::unique_ptr<Tray> tray_;  // only while the desktop has a status area
  guint tray_watch_ = 0;
  DesktopNotifications notifications_;
  bool start_hidden_ = false;
  // The primary-button press on the page still held, if any (root position, time).
  struct Press {
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press_;
  bool page_ready_ = false;
  bool load_failed_ = false;  // the load that just finished failed
  bool loop_ended_ = false;
};

}  // namespace orefold::shell
