/*
 * Cuts WebKit's context menu down to text-editing actions each time it opens, chosen by stock
 * action. It tidies the separators left behind and suppresses the menu when nothing remains.
 */
#include "platform/shell/gtk/context_menu.hpp"

namespace tessarindle::platform::shell {
namespace {

bool edits_text(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      // Every other action, custom items included, is removed.
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Walks a copy of the list: removing an item changes the menu's own.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_kept = false;  // a separator here stands after a kept item
  WebKitContextMenuItem* pending_separator = nullptr;
  // Example: [Back, sep, Copy, sep, sep, Reload, Paste, sep]. Back goes, and the first sep goes
  // since nothing kept comes before it. Copy stays, and the next sep becomes pending. The sep
  // after it goes as a duplicate, and Reload goes. Paste clears the pending mark, so that sep
  // stays. The last sep is pending and removed after the loop, leaving Copy, sep, Paste.
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_kept || pending_separator != nullptr) {
        webkit_context_menu_remove(menu, item);
      } else {
        pending_separator = item;
      }
    } else if (edits_text(webkit_context_menu_item_get_stock_action(item))) {
      after_kept = true;
      pending_separator = nullptr;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

}  // namespace

void connect_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tessarindle::platform::shell
