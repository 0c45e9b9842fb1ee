/*
 * Builds and runs the GTK shell. Shell::build routes GLib logging, marks the calling thread as
 * main and picks CPU rendering before the display opens, then creates the shared core, its app
 * handle and the application; only a primary instance also gets a web context, content manager and
 * bridge. Shell::run makes the view and window, loads the start page, runs the program's setup and
 * the application loop, and ends the process through end_process rather than returning.
 * ShellCore's destructor releases what the core owns.
 */
#include "platform/shell/shell.hpp"

#include <cstdio>

#include "platform/shell/gtk/application.hpp"
#include "platform/shell/gtk/bridge.hpp"
#include "platform/shell/gtk/glib_log.hpp"
#include "platform/shell/gtk/main_loop.hpp"
#include "platform/shell/gtk/rendering.hpp"
#include "platform/shell/gtk/shell_app_handle.hpp"
#include "platform/shell/gtk/shell_core.hpp"
#include "platform/shell/gtk/web_view.hpp"
#include "platform/shell/gtk/window.hpp"

namespace tessarindle::platform::shell {
namespace {

// The icon of every window that names none of its own. The pixels are the
// program's constant data and are used in place.
void set_default_icon(const RgbaImage& icon) {
  // Four bytes per pixel, counted in size_t: a 32 by 32 icon needs 4096 bytes.
  const auto bytes = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
  // A non-positive size or too few pixels leaves the default icon unset.
  if (icon.width <= 0 || icon.height <= 0 || icon.pixels.size() < bytes) return;
  // No destroy function: the pixbuf borrows the pixels, with an alpha channel and rows of width
  // times four bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.pixels.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                               icon.width, icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

ShellCore::~ShellCore() {
  // The window is destroyed through GTK, which owns it, rather than unreferenced.
  if (window != nullptr) gtk_widget_destroy(window);
  if (content != nullptr) g_object_unref(content);
  if (web_context != nullptr) g_object_unref(web_context);
  if (application != nullptr) g_object_unref(application);
}

struct Shell::Impl {
  std::shared_ptr<ShellCore> core;
};

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

std::expected<std::unique_ptr<Shell>, std::string> Shell::build(ShellConfig config) {
  route_glib_log();
  adopt_main_thread();
  // Before gtk_init_check and any web process, while only this thread reads the environment.
  choose_cpu_rendering();
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));

  auto core = std::make_shared<ShellCore>(std::move(config));
  core->handle = make_app_handle(core);
  if (auto registered = register_application(*core); !registered) return std::unexpected(registered.error());
  if (!is_remote(*core)) {  // only the primary instance shows the page
    core->web_context = create_web_context(*core);
    core->content = webkit_user_content_manager_new();
    connect_bridge(core->content, core.get());
  }
  return std::unique_ptr<Shell>(new Shell(std::make_unique<Impl>(Impl{std::move(core)})));
}

void Shell::run() {
  ShellCore& core = *impl_->core;
  // A secondary instance only runs the application; end_process never returns, so nothing below
  // runs for it.
  if (is_remote(core)) end_process(core, run_application(core));
  const WindowSettings& settings = core.config.window;
  set_default_icon(core.config.window_icon);
  core.view = create_web_view(core);
  core.window = create_window(core);
  gtk_application_add_window(core.application, GTK_WINDOW(core.window));
  gtk_container_add(GTK_CONTAINER(core.window), GTK_WIDGET(core.view));
  // The start page is the app-local origin and the configured URL joined by a slash.
  webkit_web_view_load_uri(core.view, (std::string(kOrigin) + "/" + settings.url).c_str());
  if (settings.visible) {
    gtk_widget_show_all(core.window);
    if (settings.focus) gtk_window_present(GTK_WINDOW(core.window));
  }

  if (core.config.setup) {
    // Setup runs after the window is shown and before the loop; a failure ends the process with
    // code 101, after before_exit.
    if (auto ready = core.config.setup(core.handle); !ready) {
      std::fprintf(stderr, "tessarindle: setup failed: %s\n", ready.error().c_str());
      end_process(core, 101);
    }
  }

  // Tells exit whether quitting the loop will end the process or it must end it itself.
  core.loop_running = true;
  run_application(core);
  core.loop_running = false;
  // The code from the first exit request, or 0 when none came.
  end_process(core, core.exit_code);
}

std::shared_ptr<AppHandle> Shell::handle() const { return impl_->core->handle; }

}  // namespace tessarindle::platform::shell
