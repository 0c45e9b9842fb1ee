// The AppHandle the shell gives to the program.
#pragma once

#include <memory>

#include "platform/shell/app_handle.hpp"

namespace tessarindle::platform::shell {

struct ShellCore;

std::shared_ptr<AppHandle> make_app_handle(std::weak_ptr<ShellCore> core);

// Runs the program's last step (before_exit) and ends the process with
// `code` at once, without running destructors: worker threads may still be
// busy, and nothing of theirs must outlive its data. Main thread.
[[noreturn]] void end_process(ShellCore& core, int code);

}  // namespace tessarindle::platform::shell
