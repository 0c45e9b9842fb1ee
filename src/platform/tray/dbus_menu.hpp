// The icon's menu over com.canonical.dbusmenu (libdbusmenu-glib), exported
// on the session bus connection (libdbusmenu takes it with g_bus_get, so it
// is the one the item is exported on).
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tray/gobject_ptr.hpp"
#include "platform/tray/menu_choice.hpp"
#include "platform/tray/tray.hpp"

namespace tessarindle::platform::tray {

class DbusMenu {
 public:
  static constexpr const char* kPath = "/MenuBar";

  // The items in order under one root: labels, enabled as given. Choosing
  // one ("clicked") calls on_menu with its id.
  DbusMenu(const std::vector<MenuItem>& items, const MenuHandler& on_menu);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Calls `ready` once the menu answers on `bus`: libdbusmenu exports it
  // only after a turn of the main loop, and a panel told of the item before
  // that would find no menu. Asks again every few milliseconds, never
  // blocking; nothing is called once the menu is gone.
  void when_exported(GDBusConnection* bus, std::function<void()> ready);

 private:
  static void answered(GObject* bus, GAsyncResult* result, gpointer self);
  static gboolean ask_again(gpointer self);
  void ask();

  GObjectPtr<DbusmenuServer> server_;
  GDBusConnection* bus_ = nullptr;  // not owned: the icon's
  std::function<void()> ready_;
  GObjectPtr<GCancellable> asking_;
  guint retry_ = 0;
};

}  // namespace tessarindle::platform::tray
