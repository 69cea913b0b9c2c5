// fakenotifyd: a desktop notification service for tests. It owns
// org.freedesktop.Notifications on the session bus that DBUS_SESSION_BUS_ADDRESS
// names, prints {"ready": true} once it does, then one JSON line per Notify call
// (id, app name, summary, body, actions) on standard output. With
// --click-after-ms N it "clicks" each notification N ms after it came, as a
// user would: the ActionInvoked signal with the "default" action.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// kName doubles as the interface name when ActionInvoked is emitted; the bus name and the
// interface name are the same string.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Introspection XML for the one interface served; OnBus registers interfaces[0], so this interface
// must stay the first in the node.
constexpr const char* kInterface = R"(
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

// Shared with every callback through the user-data pointer; main keeps it on its stack, which
// outlives the main loop.
struct Service {
  guint click_after_ms = 0;  // 0: never clicks
  // Last id handed out; the first notification without a replaces id gets 1.
  guint32 last_id = 0;
  GMainLoop* loop = nullptr;
};

// Heap record for one pending click; it holds one reference to the connection, which ClickDefault
// releases.
struct Click {
  GDBusConnection* connection;
  guint32 id;
};

void PrintLine(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  // Flushed after each line so a test reading through a pipe sees every line as it is printed, not
  // when the buffer fills.
  std::fflush(stdout);
}

gboolean ClickDefault(gpointer data) {
  auto* click = static_cast<Click*>(data);
  // A null destination broadcasts the signal to any listener on the bus that matches the path and
  // interface.
  g_dbus_connection_emit_signal(click->connection, nullptr, kPath, kName, "ActionInvoked",
                                g_variant_new("(us)", click->id, "default"), nullptr);
  g_object_unref(click->connection);
  g_free(click);
  // G_SOURCE_REMOVE makes each timer fire once, so each notification is clicked at most once.
  return G_SOURCE_REMOVE;
}

GVariant* Notify(Service& service, GDBusConnection* connection, GVariant* parameters) {
  const gchar* app = nullptr;
  const gchar* icon = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  const gchar** actions = nullptr;
  guint32 replaces = 0;
  GVariant* hints = nullptr;
  gint32 timeout = 0;
  // &s borrows strings owned by parameters. ^a&s allocates an array of borrowed pointers, so only
  // the array is freed. @a{sv} returns a new reference to hints, which must be unreferenced below.
  g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  // A nonzero replaces id is echoed back, so replacing notification 3 prints and returns 3 again;
  // otherwise the counter advances, giving 1, 2, 3 and so on.
  const guint32 id = replaces != 0 ? replaces : ++service.last_id;
  nlohmann::json listed = nlohmann::json::array();
  // A null array is printed as an empty list; otherwise the actions keep their order, as one flat
  // list.
  for (const gchar** action = actions; action != nullptr && *action != nullptr; ++action)
    listed.push_back(*action);
  PrintLine({{"id", id}, {"app", app}, {"summary", summary}, {"body", body}, {"actions", listed}});
  g_free(actions);
  g_variant_unref(hints);
  if (service.click_after_ms > 0) {
    auto* click = g_new(Click, 1);
    *click = {G_DBUS_CONNECTION(g_object_ref(connection)), id};
    g_timeout_add(service.click_after_ms, ClickDefault, click);
  }
  return g_variant_new("(u)", id);
}

void OnCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
            gpointer data) {
  auto& service = *static_cast<Service*>(data);
  if (std::strcmp(method, "Notify") == 0) {
    // Notify's variant is floating and the invocation consumes it, so it is not unreferenced here.
    g_dbus_method_invocation_return_value(invocation, Notify(service, connection, parameters));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", capabilities));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "fakenotifyd", "tests", "1", "1.2"));
  } else {
    // Every other method gets an empty reply. Nothing is tracked, so nothing is closed and
    // NotificationClosed is never emitted.
    g_dbus_method_invocation_return_value(invocation, nullptr);  // CloseNotification
  }
}

// Runs once the bus connection exists, before the name is owned, so the object is registered
// before any client can reach it by name.
void OnBus(GDBusConnection* connection, const gchar*, gpointer data) {
  // Static, so the table outlives this function for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable{OnCall, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, data,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

// Ready is printed only once the name is owned, so a test waiting for that line can call Notify at
// once.
void OnName(GDBusConnection*, const gchar*, gpointer) { PrintLine({{"ready", true}}); }

void OnNameLost(GDBusConnection*, const gchar*, gpointer data) {
  std::fprintf(stderr, "fakenotifyd: cannot own %s on the session bus\n", kName);
  // Also reached when no connection can be made; quitting the loop makes main return 1.
  g_main_loop_quit(static_cast<Service*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv) {
  Service service;
  // A flag with no value after it is ignored; a non-numeric value parses as 0, which turns
  // clicking off.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--click-after-ms") == 0)
      service.click_after_ms = static_cast<guint>(std::strtoul(argv[++i], nullptr, 10));
  }
  service.loop = g_main_loop_new(nullptr, FALSE);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kName, G_BUS_NAME_OWNER_FLAGS_NONE, OnBus,
                                     OnName, OnNameLost, &service, nullptr);
  g_main_loop_run(service.loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(service.loop);
  return 1;  // runs until killed; ending here means the name was lost
}
