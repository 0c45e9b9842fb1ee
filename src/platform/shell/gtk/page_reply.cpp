#include "platform/shell/gtk/page_reply.hpp"

#include "platform/shell/bridge_text.hpp"
#include "platform/shell/gtk/main_loop.hpp"

namespace tessarindle::platform::shell {

PageReply::PageReply(WebKitScriptMessageReply* reply, WebKitWebView* view)
    : reply_(webkit_script_message_reply_ref(reply)) {
  g_weak_ref_init(&view_, view);
}

PageReply::~PageReply() {
  g_weak_ref_clear(&view_);
  webkit_script_message_reply_unref(reply_);
}

// WebKit reads a reply value inside the script context that it keeps for
// the values it hands over and takes back, and replaces that context with a
// new one once it has gone unused for ten seconds. A value made in the
// context of the page's message, answered after such a pause (a file dialog
// left open, a long upload), would be read inside another script engine than
// its own, and script engines share no values. So the value is made when the
// answer is sent, in the context of an evaluation's result, which is WebKit's
// current one.
void PageReply::send(bool resolved, std::string_view json_text) {
  envelope_ = refusal ? reply_envelope(false, *refusal) : reply_envelope(resolved, json_text);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
  if (view == nullptr) return;
  webkit_web_view_evaluate_javascript(view, "null", -1, nullptr, nullptr, nullptr, on_current_context,
                                      new std::shared_ptr<PageReply>(shared_from_this()));
  g_object_unref(view);
}

void PageReply::on_current_context(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<PageReply>> held(static_cast<std::shared_ptr<PageReply>*>(data));
  PageReply& page = **held;
  GError* error = nullptr;
  JSCValue* current = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (current == nullptr) {
    webkit_script_message_reply_return_error_message(page.reply_, error->message);
    g_error_free(error);
    return;
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(current), page.envelope_.c_str());
  webkit_script_message_reply_return_value(page.reply_, value);
  g_object_unref(value);
  g_object_unref(current);
}

CallReply call_reply(std::shared_ptr<PageReply> page) {
  return CallReply([page = std::move(page)](bool resolved, std::string json_text) mutable {
    // The references go with the posted work, then with the evaluation, so
    // the reply is released on the main thread.
    post_to_main_loop([page = std::move(page), resolved, json_text = std::move(json_text)] {
      page->send(resolved, json_text);
    });
  });
}

}  // namespace tessarindle::platform::shell
