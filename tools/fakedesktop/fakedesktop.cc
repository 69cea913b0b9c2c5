// fakedesktop: a desktop's session services for tests, on the session bus that
// DBUS_SESSION_BUS_ADDRESS names (a bus of the test's own).
//
//   --notifications      owns org.freedesktop.Notifications: one JSON line per
//                        notification on standard output ({"notification": ...});
//   --click-after-ms N   ... and "clicks" each one N ms after it came, as a user
//                        would: ActionInvoked with its "default" action;
//   --status-area        owns org.kde.StatusNotifierWatcher, the status area tray
//                        icons register with: {"registered": item} per icon.
//
// {"ready": name} follows each name it owns. It runs until killed; the names go
// with it, as a panel's do when the panel ends.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Bus name, object path and introspection XML for the notification service. OnBus registers the
// first interface of this XML at the path.
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsXML = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Bus name, object path and introspection XML for the tray icon watcher.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherXML = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// State shared by every handler through its user-data pointer. The one instance lives in main for
// the whole run.
struct Desktop {
  guint click_after_ms = 0;  // 0: never clicks
  // The last ID handed out; the first new notification gets 1.
  guint32 last_id = 0;
  // Names in the order they registered. OnWatcherProperty serves them back as the registered-items
  // list.
  std::vector<std::string> items;  // registered tray icons
};

// One pending click, allocated for each notification. It holds its own reference to the connection
// until ClickDefault drops it and frees the struct.
struct Click {
  GDBusConnection* connection;
  guint32 id;
};

void PrintLine(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  // The flush puts each line out at once, because standard output to a pipe is block-buffered.
  std::fflush(stdout);
}

gboolean ClickDefault(gpointer data) {
  auto* click = static_cast<Click*>(data);
  // A null destination broadcasts the signal on the bus. Returning G_SOURCE_REMOVE makes the
  // timeout fire only once.
  g_dbus_connection_emit_signal(click->connection, nullptr, kNotificationsPath, kNotifications,
                                "ActionInvoked", g_variant_new("(us)", click->id, "default"),
                                nullptr);
  g_object_unref(click->connection);
  g_free(click);
  return G_SOURCE_REMOVE;
}

GVariant* Notify(Desktop& desktop, GDBusConnection* connection, GVariant* parameters) {
  const gchar* app = nullptr;
  const gchar* icon = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  const gchar** actions = nullptr;
  guint32 replaces = 0;
  GVariant* hints = nullptr;
  gint32 timeout = 0;
  // "&s" borrows strings from `parameters` without copying them. "^a&s" gives a newly allocated
  // array of borrowed strings, freed at 913, and "@a{sv}" gives a new reference to the hints,
  // released at 914.
  g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  // A nonzero replaces-ID reuses that ID without moving the counter. For example, two new
  // notifications get 1 and 2, and one that replaces 1 gets 1 again, so the next new one gets 3.
  const guint32 id = replaces != 0 ? replaces : ++desktop.last_id;
  nlohmann::json listed = nlohmann::json::array();
  // The loop also copes with a null action array and stops at its null terminator.
  for (const gchar** action = actions; action != nullptr && *action != nullptr; ++action)
    listed.push_back(*action);
  PrintLine({{"notification",
              {{"id", id}, {"app", app}, {"summary", summary}, {"body", body}, {"actions", listed}}}});
  g_free(actions);
  g_variant_unref(hints);
  // The click runs later from the main loop, after this call has already returned the ID to the
  // caller.
  if (desktop.click_after_ms > 0) {
    auto* click = g_new(Click, 1);
    *click = {G_DBUS_CONNECTION(g_object_ref(connection)), id};
    g_timeout_add(desktop.click_after_ms, ClickDefault, click);
  }
  return g_variant_new("(u)", id);
}

void OnNotificationsCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
  auto& desktop = *static_cast<Desktop*>(data);
  if (std::strcmp(method, "Notify") == 0) {
    // Notify returns a floating variant, which the invocation takes over when it replies.
    g_dbus_method_invocation_return_value(invocation, Notify(desktop, connection, parameters));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    // The array needs a null terminator for the "^as" format.
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "fakedesktop", "tests", "1", "1.2"));
  } else {
    // Any other method gets an empty reply, and nothing is closed or signalled.
    g_dbus_method_invocation_return_value(invocation, nullptr);  // CloseNotification
  }
}

// An icon registers with its bus name, or with its object path on the caller's name.
void OnWatcherCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
  auto& desktop = *static_cast<Desktop*>(data);
  // RegisterStatusNotifierHost and any other method only get the empty reply at 955.
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* given = nullptr;
    g_variant_get(parameters, "(&s)", &given);
    // A path is joined to the caller's unique name. For example, sender ":1.5" with "/item" gives
    // ":1.5/item".
    const std::string item = given[0] == '/' ? std::string(sender) + given : given;
    desktop.items.push_back(item);
    g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcher,
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
    PrintLine({{"registered", item}});
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A host is always reported as registered and the protocol version as 0. Any other property
// returns the list of items.
GVariant* OnWatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError**, gpointer data) {
  const auto& desktop = *static_cast<Desktop*>(data);
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const std::string& item : desktop.items) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

// One bus name to own, with what its object is registered with. Its address is the user data for
// the name callbacks, and `vtable` is passed on by address to the registration.
struct Service {
  const char* name;
  const char* path;
  const char* xml;
  GDBusInterfaceVTable vtable;
  Desktop* desktop;
};

// GIO calls this once the connection exists, before the name is acquired, so the object is in
// place before "ready" is printed.
void OnBus(GDBusConnection* connection, const gchar*, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(service.xml, nullptr);
  g_dbus_connection_register_object(connection, service.path, node->interfaces[0],
                                    &service.vtable, service.desktop, nullptr, nullptr);
  // The registration holds its own reference to the interface info, so the node can be released
  // here.
  g_dbus_node_info_unref(node);
}

void OnName(GDBusConnection*, const gchar* name, gpointer) { PrintLine({{"ready", name}}); }

// This also runs when no session bus connection can be made at all.
void OnNameLost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "fakedesktop: cannot own %s on the session bus\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Desktop desktop;
  std::vector<Service> services;
  services.reserve(2);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The flag takes the next argument; a trailing flag with no value falls through to usage. Text
    // that is not a number parses as 0, which turns off clicking.
    if (arg == "--click-after-ms" && i + 1 < argc) {
      desktop.click_after_ms = static_cast<guint>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--notifications") {
      // The method handler, the property getter and no setter, in the vtable's field order.
      services.push_back({kNotifications, kNotificationsPath, kNotificationsXML,
                          {OnNotificationsCall, nullptr, nullptr, {}}, &desktop});
    } else if (arg == "--status-area") {
      services.push_back({kWatcher, kWatcherPath, kWatcherXML,
                          {OnWatcherCall, OnWatcherProperty, nullptr, {}}, &desktop});
    } else {
      std::fprintf(stderr, "usage: fakedesktop [--notifications [--click-after-ms N]] [--status-area]\n");
      return 2;
    }
  }
  // The addresses are taken only after all parsing is done, so the vector no longer grows. With no
  // service flags, nothing is owned and the loop just runs.
  for (Service& service : services) {
    g_bus_own_name(G_BUS_TYPE_SESSION, service.name, G_BUS_NAME_OWNER_FLAGS_NONE, OnBus, OnName,
                   OnNameLost, &service, nullptr);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Nothing ever quits the loop, so the process runs until it is killed and its names go with it.
  g_main_loop_run(loop);
  return 0;
}
