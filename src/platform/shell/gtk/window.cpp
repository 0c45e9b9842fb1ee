#include "platform/shell/gtk/window.hpp"

#include <algorithm>

#include "platform/shell/gtk/shell_core.hpp"
#include "platform/shell/window_fit.hpp"

namespace tessarindle::platform::shell {
namespace {

// GDK's inverted form: ALL together with a function means all but that one,
// which the window manager then offers nowhere (button, menu, double click).
void remove_maximize(GtkWidget* window, gpointer) {
  gdk_window_set_functions(gtk_widget_get_window(window), static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

// For a window manager that maximises anyway.
gboolean refuse_maximize(GtkWidget* window, GdkEventWindowState* event, gpointer) {
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    gtk_window_unmaximize(GTK_WINDOW(window));
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  if (core.config.on_window_event) {
    core.config.on_window_event(core.handle, {core.config.window.label, WindowEventKind::CloseRequested});
  }
  // The close goes ahead; a program that is ending keeps its window until
  // the process is gone.
  return core.exit_requested;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  core.window = nullptr;
  core.view = nullptr;
}

GdkRectangle work_area(GdkMonitor* monitor) {
  GdkRectangle area{};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Before the window is shown: the primary monitor's, else the first one's.
GdkRectangle first_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return work_area(monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0));
}

WindowFit fit_settings(const WindowSettings& s, const GdkRectangle& area, WindowSize frame) {
  return fit_window({s.width, s.height}, {s.min_width, s.min_height}, {area.width, area.height}, frame);
}

void set_min_size(GtkWindow* window, WindowSize min) {
  if (min.width <= 0 && min.height <= 0) return;
  GdkGeometry geometry{};
  geometry.min_width = min.width;
  geometry.min_height = min.height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// Once the window manager has framed the window: fitted again, now with the
// frame and to the monitor the window is on, and made smaller when that asks
// for it. It keeps its place: a work area too low for the window had it
// placed at its top, so the smaller window ends within it.
gboolean fit_framed(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(fit_framed), data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  const WindowSize extra{frame.width - gdk_window_get_width(gdk), frame.height - gdk_window_get_height(gdk)};
  const GdkRectangle area = work_area(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
  const WindowFit fit = fit_settings(core.config.window, area, extra);
  if (fit == core.window_fit) return FALSE;
  core.window_fit = fit;
  GtkWindow* window = GTK_WINDOW(widget);
  set_min_size(window, fit.min);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  width = std::min(width, fit.size.width);
  height = std::min(height, fit.size.height);
  gtk_window_resize(window, width, height);
  return FALSE;
}

nlohmann::json physical(GtkWidget* window, int width, int height) {
  const int scale = gtk_widget_get_scale_factor(window);
  return {{"width", width * scale}, {"height", height * scale}};
}

}  // namespace

GtkWidget* create_window(ShellCore& core) {
  const WindowSettings& s = core.config.window;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, s.title.c_str());
  core.window_fit = fit_settings(s, first_work_area(), {});
  gtk_window_set_default_size(window, core.window_fit.size.width, core.window_fit.size.height);
  set_min_size(window, core.window_fit.min);
  g_signal_connect(widget, "map-event", G_CALLBACK(fit_framed), &core);
  if (s.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, s.resizable);
  if (!s.maximizable) {
    g_signal_connect_after(widget, "realize", G_CALLBACK(remove_maximize), nullptr);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(refuse_maximize), nullptr);
  }
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &core);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &core);
  return widget;
}

void show_window(GtkWidget* window) {
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

void operate_window(GtkWidget* window, WindowOperation operation) {
  switch (operation) {
    case WindowOperation::Show: {
      gtk_widget_show_all(window);
      // Mapped again also when it was unmapped behind GTK's back, which GTK
      // does not notice; a minimised window stays minimised.
      GdkWindow* gdk = gtk_widget_get_window(window);
      if (gdk != nullptr && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) gdk_window_show(gdk);
      return;
    }
    case WindowOperation::Unminimize:
      gtk_window_deiconify(GTK_WINDOW(window));
      return;
    case WindowOperation::Focus:
      focus_window(window);
      return;
  }
}

nlohmann::json window_inner_size(GtkWidget* window) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  return physical(window, width, height);
}

nlohmann::json window_outer_size(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr) return window_inner_size(window);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return physical(window, frame.width, frame.height);
}

}  // namespace tessarindle::platform::shell
