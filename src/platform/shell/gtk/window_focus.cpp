// Apart from the rest of the shell: the X11 header's macros (None, Status)
// clash with ordinary names.
#include <gdk/gdkx.h>

#include "platform/shell/gtk/window.hpp"

namespace tessarindle::platform::shell {

void focus_window(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr) return;
  // A request without a user's time stamp is one the window manager may refuse.
  const guint32 time = GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gdk_window_focus(gdk, time);
}

}  // namespace tessarindle::platform::shell
