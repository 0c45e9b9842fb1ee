// The web context with its persistent profile and the app-local scheme, and
// the one view on it.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

struct ShellCore;

// Keeps its data and cache in the folders of profile_folders(); serves the
// app-local scheme; allows automation only when the configuration says so.
WebKitWebContext* create_web_context(ShellCore& core);

// A view on the core's context and content manager, kept on the program's
// page, with the drag-and-drop notifications when the window has them.
WebKitWebView* create_web_view(ShellCore& core);

}  // namespace tessarindle::platform::shell
