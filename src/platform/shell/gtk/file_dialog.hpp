// The native file-open dialog offered to the page.
#pragma once

#include "platform/shell/call.hpp"
#include "platform/shell/dialog_options.hpp"

namespace tessarindle::platform::shell {

struct ShellCore;

// Shows the dialog over the window without waiting for it; the reply gets
// the chosen paths (see dialog_answer) when the user closes it.
void open_file_dialog(ShellCore& core, DialogOptions options, CallReply reply);

}  // namespace tessarindle::platform::shell
