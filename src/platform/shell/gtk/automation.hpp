// Lets a WebDriver session drive the program's one view (tests only).
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

struct ShellCore;

// Allows automation on the context and hands the window's view to each
// session that asks for a browsing context. The view must have been made
// with "is-controlled-by-automation".
void allow_automation(WebKitWebContext* context, ShellCore* core);

}  // namespace tessarindle::platform::shell
