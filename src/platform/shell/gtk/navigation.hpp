// Keeps the view on the program's own page.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

// A navigation to anything but the app-local origin is ignored, and so is a
// reload of the page, whatever asks for it (a key, a script); a link that
// asks for a new window is ignored too and, when it is an http or https
// address, opened in the desktop's browser instead. No new view is ever made.
void connect_navigation_rules(WebKitWebView* view);

}  // namespace tessarindle::platform::shell
