/*
 * Handles each message to the "tessarindle" handler: the WebKit reply is wrapped in a shared
 * PageReply and a CallReply. The message is then refused, rejected as malformed, sent to the
 * platform commands or handed to the program. Every path returns TRUE and leaves the answer to the
 * CallReply.
 */
#include "platform/shell/gtk/bridge.hpp"

#include <string>

#include "platform/shell/bridge_text.hpp"
#include "platform/shell/origin.hpp"
#include "platform/shell/gtk/page_reply.hpp"
#include "platform/shell/gtk/platform_commands.hpp"
#include "platform/shell/gtk/shell_core.hpp"

namespace tessarindle::platform::shell {
namespace {

constexpr const char* kHandlerName = "tessarindle";

// Makes plain text into a JSON string literal, the form that reject expects.
std::string json_string(std::string text) { return to_json_text(nlohmann::json(std::move(text))); }

bool view_is_app_local(const ShellCore& core) {
  // The URI is read for each message, so a page that has left the app-local origin loses its
  // commands.
  const char* uri = core.view != nullptr ? webkit_web_view_get_uri(core.view) : nullptr;
  return uri != nullptr && is_app_local(uri);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  auto page = std::make_shared<PageReply>(reply, core.view);
  CallReply answer = call_reply(page);

  if (!view_is_app_local(core)) {
    answer.reject(json_string("commands are refused: the page is not the program's own page"));
    return TRUE;
  }
  gchar* text = jsc_value_to_json(value, 0);
  // When the value has no JSON form the empty text is parsed, which fails as "not an object".
  auto message = parse_page_message(text != nullptr ? text : "");
  g_free(text);
  if (!message) {
    answer.reject(json_string("invalid message: " + message.error()));
    return TRUE;
  }

  if (message->cmd.starts_with("plugin:")) {
    run_platform_command(core, std::move(*message), std::move(answer));
    return TRUE;
  }
  // The name is copied before the message is moved into the Call, because the refusal text needs
  // it.
  std::string name = message->cmd;
  if (!core.config.handle_command(core.handle,
                                  Call{std::move(message->cmd), std::move(message->args), std::move(answer)})) {
    // The released call has posted its own rejection; it is replaced on the
    // main loop, which runs only after this handler returns.
    page->refusal = json_string(command_not_found_text(name));
  }
  return TRUE;
}

}  // namespace

void connect_bridge(WebKitUserContentManager* content, ShellCore* core) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tessarindle", G_CALLBACK(on_message), core);
}

}  // namespace tessarindle::platform::shell
