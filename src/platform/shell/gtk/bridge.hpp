// The command bridge: the page's messages to the "tessarindle" script
// message handler, each answered once with a JSON envelope.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

struct ShellCore;

// Registers the handler on `content` and routes each message: refused unless
// the view is on the app-local origin; "plugin:" commands to the shell's own
// platform commands; any other to the program's handle_command.
void connect_bridge(WebKitUserContentManager* content, ShellCore* core);

}  // namespace tessarindle::platform::shell
