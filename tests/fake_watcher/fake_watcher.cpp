// A stand-in for the panel's org.kde.StatusNotifierWatcher on the session bus
// of DBUS_SESSION_BUS_ADDRESS, for the tests of the program's tray icon.
// Prints "ready" once it owns the name, then one line per registration:
// "<sender> <service>". Ends when its standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

// Holds owned copies of the registered service strings, freed with g_free. It is null-terminated,
// so pdata can be handed on as a string vector.
GPtrArray* items = nullptr;

void on_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  // Both methods take a single string. &s borrows it from parameters, with no copy to free.
  g_variant_get(parameters, "(&s)", &service);
  // Only item registrations are stored, printed and signalled; a host registration just gets the
  // empty reply below.
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    g_ptr_array_add(items, g_strdup(service));
    std::printf("%s %s\n", sender, service);
    std::fflush(stdout);
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
  }
  // Each call succeeds with an empty reply, whatever the method.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
  if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
    // Built from the stored strings and their count, so an empty array gives an empty list.
    return g_variant_new_strv(reinterpret_cast<const gchar* const*>(items->pdata), items->len);
  }
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  // Any other property is ProtocolVersion, answered as 0.
  return g_variant_new_int32(0);
}

// No setter: each property is read-only.
const GDBusInterfaceVTable kVTable{on_call, on_get, nullptr, {}};

// Runs when the bus connection is up, before the name is owned, so the object exists by the time
// "ready" is printed.
void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &kVTable, nullptr,
                                    nullptr, nullptr);
  // The registration keeps its own reference to the interface info, so the parsed node can be
  // dropped here.
  g_dbus_node_info_unref(node);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Quits when the name cannot be had or is lost, for example when another watcher owns it, since no
// flags allow replacing it.
void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

gboolean on_stdin(gint, GIOCondition, gpointer loop) {
  char buffer[256];
  // The input is discarded; a read of zero bytes means end of input or a hang-up, and ends the
  // loop.
  if (fread(buffer, 1, sizeof buffer, stdin) == 0) g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  // g_free is the element free function, so the array owns the strings added in on_call.
  items = g_ptr_array_new_null_terminated(4, g_free, TRUE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Watches standard input on the main loop, for data or for its other end closing.
  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, loop);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
