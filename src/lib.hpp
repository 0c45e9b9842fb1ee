// Start-up and the dispatcher of the page's commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "state.hpp"

namespace tessarindle {

// What the shell supplies to every command besides the page's arguments.
struct CommandContext {
  SharedState& state;
  platform::runtime::Runtime& runtime;
  // The running application, through which commands send events and ask
  // for the window.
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

// Paths from a command line: this start's own, or those a later start of the
// program handed over (from_another_start). They join the opened-files list
// in order and the log counts them ("opened_files_added"); when a later start
// brought any, the page hears "opened-files-ready" (payload null) and drains
// the list.
void handle_opened_paths(SharedState& state, platform::shell::AppHandle& app, std::vector<std::string> paths,
                         bool from_another_start);

// The program's whole start-up: the log, the state, the application context
// and the shell, whose event loop then owns the main thread; `argv` holds the
// paths to upload and the options. Never returns: the process ends through
// the shell's exit (code 0), a later start's hand-over to the running program
// (code 0), --help or --version (code 0), an unknown option (code 2) or a
// start-up failure (a report on stderr, code 101).
[[noreturn]] void run(int argc, const char* const* argv);

}  // namespace tessarindle
