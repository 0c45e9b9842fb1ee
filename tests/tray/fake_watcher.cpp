/*
 * Implements the fake watcher. It opens its own connection, exports the one-method interface
 * described by the XML at /StatusNotifierWatcher, and claims the watcher name with replacement
 * allowed. The constructor then spins until the name is owned. Each incoming registration is
 * recorded and then answered, refused or held unanswered, as chosen at construction. vanish
 * releases held calls, gives up the name and the object, and closes the connection. The destructor
 * runs vanish too, so a later explicit vanish is harmless.
 */
#include "bus_test_support.hpp"

namespace tessarindle::platform::tray::test_support {
namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

}  // namespace

FakeWatcher::FakeWatcher(const std::string& address, Answer answer, bool replace)
    : answer_(answer), connection_(connect_to(address)) {
  // If the bus could not be reached, nothing is registered, owns_name_ stays false and vanish
  // returns at once.
  if (!connection_) return;
  // Parsed once and shared by every watcher; interfaces[0] is the only interface the XML declares.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {method_call, nullptr, nullptr, {}};
  object_ = g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
  // Allowing replacement lets a later watcher built with replace take the name. The name-lost
  // callback then clears owns_name_.
  const auto flags = GBusNameOwnerFlags(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT |
                                        (replace ? G_BUS_NAME_OWNER_FLAGS_REPLACE : 0));
  owner_ = g_bus_own_name_on_connection(
      connection_.get(), "org.kde.StatusNotifierWatcher", flags,
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->owns_name_ = true; },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->owns_name_ = false; },
      this, nullptr);
  // spin_until gives up at its deadline, so a name never acquired leaves owns_name_ false rather
  // than blocking forever.
  spin_until([this] { return owns_name_; });
}

FakeWatcher::~FakeWatcher() { vanish(); }

void FakeWatcher::vanish() {
  if (!connection_) return;
  // Held invocations are only released here, never answered. The caller's error comes from closing
  // the connection below.
  for (auto* invocation : unanswered_) g_object_unref(invocation);
  unanswered_.clear();
  g_bus_unown_name(owner_);
  g_dbus_connection_unregister_object(connection_.get(), object_);
  // Calls it has not answered get an error from the bus now.
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  // Resetting the connection makes any later call, such as the destructor's, return at the first
  // check.
  connection_.reset();
  owns_name_ = false;
}

void FakeWatcher::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  const gchar* service = nullptr;
  // The &s format borrows the string from parameters, and push_back copies it before the callback
  // returns.
  g_variant_get(parameters, "(&s)", &service);
  watcher->registered_.push_back(service);
  switch (watcher->answer_) {
    case Answer::Accept: g_dbus_method_invocation_return_value(invocation, nullptr); break;
    case Answer::Refuse:
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not today");
      break;
    // The invocation is kept without a reply until vanish, so the caller waits on a call the
    // watcher never answers.
    case Answer::Never: watcher->unanswered_.push_back(invocation); break;
  }
}

}  // namespace tessarindle::platform::tray::test_support
