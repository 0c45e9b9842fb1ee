// The bridge on any message text from the page: a message it reads is a JSON
// object whose "cmd" is the call's name and whose "args" (an empty object when
// missing) are the call's arguments; every argument the commands read decodes
// to its value or to a refusal the page can be sent; and a call is answered
// exactly once, even when no command answers it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "command_call.hpp"
#include "platform/shell/bridge_text.hpp"

namespace {

namespace shell = tessarindle::platform::shell;
using tessarindle::fuzz::require;
using Json = nlohmann::json;

// A decoded argument equals the page's value; a refusal becomes the JSON
// string the page is sent.
template <class Decoded>
void check_argument(const Decoded& decoded, const Json& args, const char* key) {
  if (!decoded) {
    (void)Json(decoded.error()).dump();  // throws on text that is not UTF-8
    return;
  }
  require(args.is_object() && args.contains(key) && Json(*decoded) == args[key], "an argument decodes to its value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = shell::parse_page_message(text);
  if (!message) return 0;
  const Json doc = Json::parse(text);
  require(doc.is_object() && doc["cmd"] == message->cmd, "the call's name is the message's command");
  require(message->args == (doc.contains("args") ? doc["args"] : Json::object()), "the call's arguments are the message's");

  int answers = 0;
  {
    const Json args = message->args;
    const tessarindle::CommandCall call{std::move(message->cmd), std::move(message->args),
                                        shell::CallReply([&answers](bool resolved, std::string json_text) {
                                          ++answers;
                                          require(!resolved && Json::accept(json_text), "an unanswered call is rejected");
                                        })};
    for (const char* key : {"email", "password", "graphId", "filePath"}) {
      check_argument(tessarindle::string_arg(call, key), args, key);
    }
    check_argument(tessarindle::bool_arg(call, "windowVisible"), args, "windowVisible");
    check_argument(tessarindle::string_list_arg(call, "paths"), args, "paths");
  }
  require(answers == 1, "a call is answered exactly once");
  return 0;
}
