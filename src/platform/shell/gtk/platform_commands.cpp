/*
 * Dispatches the page's plugin commands. The command is first checked against the config's
 * permissions for the one window label, then looked up by exact name in a fixed table and run with
 * the core, its arguments and the reply. Each handler answers the reply with JSON text, and every
 * rejection carries a JSON string. The dialog handler passes the reply on instead of answering at
 * once.
 */
#include "platform/shell/gtk/platform_commands.hpp"

#include <array>
#include <string>
#include <string_view>

#include "platform/shell/dialog_options.hpp"
#include "platform/shell/gtk/file_dialog.hpp"
#include "platform/shell/gtk/shell_core.hpp"
#include "platform/shell/gtk/window.hpp"

namespace tessarindle::platform::shell {
namespace {

using Json = nlohmann::json;

// Turns a message into a JSON string literal, the form each rejection here takes.
std::string json_string(std::string text) { return to_json_text(Json(std::move(text))); }

void listen(ShellCore& core, const Json&, CallReply& reply) {
  // The page keeps its handlers itself; it only needs an id per listener.
  reply.resolve(std::to_string(++core.last_listener_id));
}

// Always resolves with null; no id is tracked, so any id is accepted.
void unlisten(ShellCore&, const Json&, CallReply& reply) { reply.resolve("null"); }

void open_dialog(ShellCore& core, const Json& args, CallReply& reply) {
  auto options = parse_dialog_options(args);
  // Invalid options reject with the parser's message, and no dialog is shown.
  if (!options) return reply.reject(json_string(options.error()));
  // The reply moves to the dialog, which resolves it when the user closes it.
  open_file_dialog(core, std::move(*options), std::move(reply));
}

void title(ShellCore& core, const Json&, CallReply& reply) {
  if (core.window == nullptr) return reply.reject(json_string("the window is gone"));
  reply.resolve(to_json_text(Json(std::string(gtk_window_get_title(GTK_WINDOW(core.window))))));
}

void inner_size(ShellCore& core, const Json&, CallReply& reply) {
  if (core.window == nullptr) return reply.reject(json_string("the window is gone"));
  reply.resolve(to_json_text(window_inner_size(core.window)));
}

void outer_size(ShellCore& core, const Json&, CallReply& reply) {
  if (core.window == nullptr) return reply.reject(json_string("the window is gone"));
  reply.resolve(to_json_text(window_outer_size(core.window)));
}

struct PlatformCommand {
  std::string_view key;
  void (*run)(ShellCore&, const Json& args, CallReply& reply);
};

// Matched by exact command string; a permitted name missing here is rejected as not available.
constexpr std::array kCommands{
    PlatformCommand{"plugin:event|listen", listen},
    PlatformCommand{"plugin:event|unlisten", unlisten},
    PlatformCommand{"plugin:dialog|open", open_dialog},
    PlatformCommand{"plugin:window|title", title},
    PlatformCommand{"plugin:window|inner_size", inner_size},
    PlatformCommand{"plugin:window|outer_size", outer_size},
};

}  // namespace

void run_platform_command(ShellCore& core, PageMessage message, CallReply reply) {
  const std::string& label = core.config.window.label;
  // Only the program's own page gets this far (the bridge refuses others).
  if (!core.config.allow(message.cmd, label, /*local_origin=*/true)) {
    // The one label stands for both the window and the webview.
    return reply.reject(json_string(message.cmd + " not allowed on window " + label + ", webview " + label));
  }
  for (const PlatformCommand& c : kCommands) {
    if (c.key == message.cmd) return c.run(core, message.args, reply);
  }
  reply.reject(json_string(message.cmd + " is not available in this shell"));
}

}  // namespace tessarindle::platform::shell
