// The icon's menu over com.canonical.dbusmenu (libdbusmenu-glib), exported
// on the session bus connection (libdbusmenu takes it with g_bus_get, so it
// is the one the item is exported on).
#pragma once

#include <libdbusmenu-glib/server.h>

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

 private:
  GObjectPtr<DbusmenuServer> server_;
};

}  // namespace tessarindle::platform::tray
