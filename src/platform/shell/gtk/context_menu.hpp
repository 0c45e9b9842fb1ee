// The view's context menu: editing only. The window shows one page and never
// navigates, so WebKit's Back, Forward, Stop and Reload, and its items for
// links, images and media, are not offered.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

// Keeps what edits or selects text (Cut, Copy, Paste, Delete, Select All,
// spelling, input methods, Unicode and emoji), dropping the separators that
// nothing is left between; with nothing kept no menu opens.
void connect_context_menu(WebKitWebView* view);

}  // namespace tessarindle::platform::shell
