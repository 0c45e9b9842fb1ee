#include "platform/shell/gtk/application.hpp"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "platform/shell/gtk/shell_core.hpp"
#include "platform/shell/gtk/window.hpp"

namespace tessarindle::platform::shell {
namespace {

// Each command line: this start's own on the primary instance (before the
// loop runs, so ahead of any later start's), then each later start's, in the
// order they come. While this runs, GtkApplication has put the later start's
// startup-notification identifier in place, so the window is presented here
// and not later: the desktop then lets it take the focus.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  gint count = 0;
  gchar** arguments = g_application_command_line_get_arguments(command_line, &count);
  std::vector<std::string> paths;
  for (gint i = 1; i < count; ++i) paths.emplace_back(arguments[i]);  // [0] is the program's name
  g_strfreev(arguments);
  const bool from_another_start = g_application_command_line_get_is_remote(command_line);
  if (core.config.open_paths) core.config.open_paths(core.handle, std::move(paths), from_another_start);
  if (from_another_start && core.window != nullptr) show_window(core.window);
  return 0;
}

}  // namespace

std::expected<void, std::string> register_application(ShellCore& core) {
  const std::string& id = core.config.application_id;
  if (!g_application_id_is_valid(id.c_str())) return std::unexpected("not an application identifier: \"" + id + "\"");
  core.application = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(core.application, "command-line", G_CALLBACK(on_command_line), &core);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(core.application), nullptr, &error)) {
    std::string text = std::string("cannot register the application: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

bool is_remote(const ShellCore& core) { return g_application_get_is_remote(G_APPLICATION(core.application)); }

int run_application(ShellCore& core) {
  // All absolute: GApplication's own option parsing takes none of them.
  std::vector<char*> argv{const_cast<char*>(g_get_prgname())};
  for (std::string& path : core.config.paths) argv.push_back(path.data());
  argv.push_back(nullptr);
  return g_application_run(G_APPLICATION(core.application), static_cast<int>(argv.size() - 1), argv.data());
}

void quit_application(ShellCore& core) { g_application_quit(G_APPLICATION(core.application)); }

}  // namespace tessarindle::platform::shell
