// The shell's own commands of the page ("plugin:..."), after the
// permission check.
#pragma once

#include "platform/shell/bridge_text.hpp"
#include "platform/shell/call.hpp"

namespace tessarindle::platform::shell {

struct ShellCore;

// Checks the command against the program's permissions, then answers the
// ones this shell implements: event listen/unlisten, the file-open dialog,
// the window's title and sizes. Any other allowed command is rejected as not
// available here.
void run_platform_command(ShellCore& core, PageMessage message, CallReply reply);

}  // namespace tessarindle::platform::shell
