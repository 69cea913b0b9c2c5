/*
 * Builds an app indicator whose menu holds two items with a separator between them. Static
 * callbacks receive the Tray as user data and route the items' activate signals to TrayActions.
 * The indicator's connection-changed signal keeps connected_ current for Shown. The destructor
 * disconnects the indicator's handlers bound to this Tray before dropping the indicator.
 */
#include "shell/tray.h"

#include <libayatana-appindicator/app-indicator.h>

namespace orefold::shell {
namespace {

GtkWidget* MenuItem(const char* text, const char* tooltip, GCallback on_click, void* self) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  gtk_widget_set_tooltip_text(item, tooltip);
  g_signal_connect(item, "activate", on_click, self);
  return item;
}

// With a directory, the icon name "orefold" is looked up in that directory, where WriteIconFile
// puts orefold.svg; without one, a stock theme icon name is used.
AppIndicator* NewIndicator(const std::filesystem::path& icon_dir) {
  if (icon_dir.empty()) {
    return app_indicator_new("orefold", "application-x-executable",
                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  }
  return app_indicator_new_with_path("orefold", "orefold",
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                     icon_dir.c_str());
}

}  // namespace

Tray::Tray(TrayActions actions, const std::filesystem::path& icon_dir)
    : actions_(std::move(actions)) {
  AppIndicator* indicator = NewIndicator(icon_dir);
  // Stored as void* so the header needs no app-indicator include; g_object_unref and the
  // disconnect take it as a plain pointer.
  indicator_ = indicator;
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                        MenuItem("Show Orefold", "Show the main window", G_CALLBACK(OnShow), this));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                        MenuItem("Quit", "Quit Orefold", G_CALLBACK(OnQuit), this));
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_title(indicator, "Orefold");  // the status area's tooltip
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(OnConnectionChanged), this);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
  g_signal_handlers_disconnect_by_data(indicator_, this);
  g_object_unref(indicator_);
}

// connected_ starts false and changes only here, so Shown stays false until the status area
// reports a connection.
void Tray::OnConnectionChanged(void*, int connected, void* self) {
  static_cast<Tray*>(self)->connected_ = connected != 0;
}

void Tray::OnShow(void*, void* self) { static_cast<Tray*>(self)->actions_.show(); }

void Tray::OnQuit(void*, void* self) { static_cast<Tray*>(self)->actions_.quit(); }

}  // namespace orefold::shell
