#include "platform/tray/menu_choice.hpp"

#include <utility>

namespace tessarindle::platform::tray {
namespace {

struct Choice {
  std::string item_id;
  MenuHandler on_menu;
};

// Connected swapped: the choice comes first, the signal's own arguments are
// not read.
void chosen(gpointer data) {
  const auto* choice = static_cast<const Choice*>(data);
  if (choice->on_menu) choice->on_menu(choice->item_id);
}

void forget(gpointer data, GClosure*) { delete static_cast<Choice*>(data); }

}  // namespace

void connect_choice(gpointer instance, const char* signal, std::string item_id, MenuHandler on_menu) {
  g_signal_connect_data(instance, signal, G_CALLBACK(chosen), new Choice{std::move(item_id), std::move(on_menu)},
                        forget, G_CONNECT_SWAPPED);
}

}  // namespace tessarindle::platform::tray
