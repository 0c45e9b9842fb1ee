// Start-up and the dispatcher of the page's commands.
#pragma once

#include <memory>

#include "command_call.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "state.hpp"

namespace tessarindle {

// What the shell supplies to every command besides the page's arguments.
struct CommandContext {
  SharedState& state;
  platform::runtime::Runtime& runtime;
  // The running application, through which commands send events; set once
  // the shell exists.
  std::shared_ptr<platform::shell::AppHandle> app;
};

// Matches the call's name exactly against the commands. A match moves the
// call into a new task on the run time and answers true at once; no match
// answers false and the shell rejects the call with its not-found text.
bool dispatch_command(CommandContext& context, CommandCall call);

// The window-close rule: a close request of any window logs
// "main_window_closed_exiting" and ends the program with exit code 0. Every
// other window event is ignored.
void handle_window_event(const std::shared_ptr<platform::shell::AppHandle>& app,
                         const platform::shell::WindowEvent& event);

// The program's whole start-up: the log, the state, the application context
// and the shell, whose event loop then owns the main thread. Never returns:
// the process ends through the shell's exit (code 0) or a start-up failure
// (a report on stderr, code 101).
[[noreturn]] void run();

}  // namespace tessarindle
