/*
 * When the context starts an automation session, its "create-web-view" request gets back the
 * shell's existing view, so each session drives that one view. `core` must live as long as those
 * signals can fire.
 */
#include "platform/shell/gtk/automation.hpp"

#include "platform/shell/gtk/shell_core.hpp"

namespace tessarindle::platform::shell {
namespace {

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellCore*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, ShellCore* core) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), core);
}

}  // namespace tessarindle::platform::shell
