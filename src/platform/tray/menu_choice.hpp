// A menu entry's signal tied to the menu handler: the handler is called with
// the entry's id, which lives as long as the signal's connection.
#pragma once

#include <glib-object.h>

#include <functional>
#include <string>

namespace tessarindle::platform::tray {

using MenuHandler = std::function<void(const std::string& item_id)>;

// `signal` is one whose handler needs none of its arguments ("activate" of a
// GtkMenuItem, "item-activated" of a DbusmenuMenuitem).
void connect_choice(gpointer instance, const char* signal, std::string item_id, MenuHandler on_menu);

}  // namespace tessarindle::platform::tray
