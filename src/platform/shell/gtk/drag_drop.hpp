// Files dragged onto the view from elsewhere reach the page as the events
// "tessarindle://drag-enter", "-over", "-drop" and "-leave", and never reach
// WebKit, so a drop can never navigate the page to the dropped file. Drags
// that start inside the page are left to WebKit.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

struct ShellCore;

void connect_drag_drop(WebKitWebView* view, ShellCore* core);

}  // namespace tessarindle::platform::shell
