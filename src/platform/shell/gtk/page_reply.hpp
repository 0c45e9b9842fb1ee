// The answer to one message of the page, on its way back to the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/call.hpp"

namespace tessarindle::platform::shell {

// Holds WebKit's reply object until the answer is sent. Main thread only.
class PageReply : public std::enable_shared_from_this<PageReply> {
 public:
  PageReply(WebKitScriptMessageReply* reply, WebKitWebView* view);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // When set before the answer reaches the main loop, it is sent as the
  // rejection instead of whatever the call answered.
  std::optional<std::string> refusal;

  // Sends the answer's envelope once the view has handed back WebKit's
  // current script context (see page_reply.cpp); with the view gone, WebKit
  // answers the page itself.
  void send(bool resolved, std::string_view json_text);

 private:
  static void on_current_context(GObject* view, GAsyncResult* result, gpointer data);

  WebKitScriptMessageReply* reply_;
  GWeakRef view_;
  std::string envelope_;
};

// A CallReply that may be answered on any thread: the answer is posted to
// the main loop and sent to the page there.
CallReply call_reply(std::shared_ptr<PageReply> page);

}  // namespace tessarindle::platform::shell
