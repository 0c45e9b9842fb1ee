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

}  // namespace tessarindle::platform::tray
