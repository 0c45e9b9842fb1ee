#include "platform/shell/gtk/page_reply.hpp"

#include "platform/shell/bridge_text.hpp"
#include "platform/shell/gtk/main_loop.hpp"

namespace tessarindle::platform::shell {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* js)
    : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}

PageReply::~PageReply() {
  webkit_script_message_reply_unref(reply_);
  g_object_unref(js_);
}

void PageReply::send(bool resolved, std::string_view json_text) {
  const std::string envelope = refusal ? reply_envelope(false, *refusal) : reply_envelope(resolved, json_text);
  JSCValue* value = jsc_value_new_string(js_, envelope.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

CallReply call_reply(std::shared_ptr<PageReply> page) {
  return CallReply([page = std::move(page)](bool resolved, std::string json_text) mutable {
    // The last reference goes with the posted work, so the reply is
    // released on the main thread.
    post_to_main_loop([page = std::move(page), resolved, json_text = std::move(json_text)] {
      page->send(resolved, json_text);
    });
  });
}

}  // namespace tessarindle::platform::shell
