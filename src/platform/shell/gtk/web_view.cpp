/*
 * Builds the WebKit side of the shell. create_web_context makes a context whose website data lives
 * in the profile folders and that serves the app-local scheme. create_web_view puts a view on the
 * context and content manager stored in the core, then wires its navigation, context-menu, close
 * and drag-and-drop handlers. The core must hold web_context and content before create_web_view
 * runs, and it must outlive the view, whose handlers keep a pointer to it.
 */
#include "platform/shell/gtk/web_view.hpp"

#include "platform/shell/gtk/automation.hpp"
#include "platform/shell/gtk/context_menu.hpp"
#include "platform/shell/gtk/drag_drop.hpp"
#include "platform/shell/gtk/navigation.hpp"
#include "platform/shell/profile.hpp"
#include "platform/shell/gtk/scheme.hpp"
#include "platform/shell/gtk/shell_core.hpp"

namespace tessarindle::platform::shell {
namespace {

// WebKit asks for the view to go (a WebDriver session that ends, or the
// page's window.close()): the program's one view goes only with its window,
// so this is a close request on the window.
void on_close(WebKitWebView*, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  // The window's destroy handler clears core.window, so a close request that comes after the
  // window is gone does nothing.
  if (core.window != nullptr) gtk_window_close(GTK_WINDOW(core.window));
}

}  // namespace

WebKitWebContext* create_web_context(ShellCore& core) {
  const ProfileFolders folders = profile_folders();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_app_scheme(context, &core);
  if (core.config.allow_automation) allow_automation(context, &core);
  return context;
}

WebKitWebView* create_web_view(ShellCore& core) {
  // The automation flag is given at construction, the only time WebKit accepts it.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                       //
                                            "web-context", core.web_context,                            //
                                            "user-content-manager", core.content,                       //
                                            "is-controlled-by-automation",                              //
                                            static_cast<gboolean>(core.config.allow_automation),        //
                                            nullptr));
  connect_navigation_rules(view);
  connect_context_menu(view);
  g_signal_connect(view, "close", G_CALLBACK(on_close), &core);
  if (core.config.window.drag_drop) connect_drag_drop(view, &core);
  return view;
}

}  // namespace tessarindle::platform::shell
