#include "platform/shell/gtk/navigation.hpp"

#include "log.hpp"
#include "platform/shell/origin.hpp"
#include "platform/shell/gtk/rendering.hpp"

namespace tessarindle::platform::shell {
namespace {

WebKitNavigationAction* action_of(WebKitPolicyDecision* decision) {
  return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

const char* target_uri(WebKitPolicyDecision* decision) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action_of(decision)));
}

// The page holds what the user is doing (the upload queue, its rows); a
// reload would drop it while the uploads go on natively.
bool is_reload(WebKitPolicyDecision* decision) {
  return webkit_navigation_action_get_navigation_type(action_of(decision)) == WEBKIT_NAVIGATION_TYPE_RELOAD;
}

void browser_opened(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    log::warn("external_link_failed", {{"error", error->message}});
    g_error_free(error);
  }
}

// Only web addresses leave for the browser; anything else is dropped.
void open_in_browser(const char* uri) {
  if (!is_web_link(uri)) return;
  GAppLaunchContext* context = g_app_launch_context_new();
  hand_over_own_rendering(context);
  g_app_info_launch_default_for_uri_async(uri, context, nullptr, browser_opened, nullptr);
  g_object_unref(context);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (is_app_local(target_uri(decision)) && !is_reload(decision)) return FALSE;  // WebKit's default: go ahead
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:  // a link with a target such as _blank
      open_in_browser(target_uri(decision));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// window.open() asks for a view directly, without a policy decision.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_in_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

}  // namespace

void connect_navigation_rules(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
}

}  // namespace tessarindle::platform::shell
