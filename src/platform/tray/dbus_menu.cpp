/*
 * Builds the icon's menu as a libdbusmenu server at kPath, then polls this process's own bus
 * connection until that object answers. when_exported stores the bus and callback and starts ask.
 * answered either calls ready_ or schedules ask_again after 5 ms, which asks anew. The destructor
 * cancels the call in flight and removes a pending retry, so neither callback reaches a destroyed
 * menu.
 */
#include "platform/tray/dbus_menu.hpp"

#include <libdbusmenu-glib/menuitem.h>

namespace tessarindle::platform::tray {

DbusMenu::DbusMenu(const std::vector<MenuItem>& items, const MenuHandler& on_menu)
    : server_(dbusmenu_server_new(kPath)) {
  GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
  for (const auto& item : items) {
    GObjectPtr<DbusmenuMenuitem> entry(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
    connect_choice(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, item.id, on_menu);
    dbusmenu_menuitem_child_append(root.get(), entry.get());
  }
  dbusmenu_server_set_root(server_.get(), root.get());
}

DbusMenu::~DbusMenu() {
  // Cancelling makes answered run with G_IO_ERROR_CANCELLED, and answered then returns before it
  // uses self.
  if (asking_) g_cancellable_cancel(asking_.get());
  if (retry_ != 0) g_source_remove(retry_);
}

void DbusMenu::when_exported(GDBusConnection* bus, std::function<void()> ready) {
  bus_ = bus;
  ready_ = std::move(ready);
  ask();
}

void DbusMenu::ask() {
  asking_.reset(g_cancellable_new());
  // Reading the Version property of com.canonical.dbusmenu from our own unique name succeeds only
  // once the server's object answers on this connection. A fresh cancellable for each call lets
  // the destructor stop just the latest one.
  g_dbus_connection_call(bus_, g_dbus_connection_get_unique_name(bus_), kPath, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, asking_.get(), answered, this);
}

void DbusMenu::answered(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    static_cast<DbusMenu*>(self)->ready_();
    return;
  }
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_error_free(error);
  if (cancelled) return;  // the menu is gone
  auto* menu = static_cast<DbusMenu*>(self);
  menu->retry_ = g_timeout_add(5, ask_again, menu);
}

gboolean DbusMenu::ask_again(gpointer self) {
  auto* menu = static_cast<DbusMenu*>(self);
  menu->retry_ = 0;
  menu->ask();
  return G_SOURCE_REMOVE;
}

}  // namespace tessarindle::platform::tray
