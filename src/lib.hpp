// Start-up and the dispatcher of the page's commands.
#pragma once

#include "command_call.hpp"
#include "platform/runtime/runtime.hpp"
#include "state.hpp"

namespace tessarindle {

// What the shell supplies to every command besides the page's arguments.
struct CommandContext {
  SharedState& state;
  platform::runtime::Runtime& runtime;
};

// Matches the call's name exactly against the commands. A match moves the
// call into a new task on the run time and answers true at once; no match
// answers false and the shell rejects the call with its not-found text.
bool dispatch_command(CommandContext& context, CommandCall call);

// The program's whole start-up; the entry calls it and returns its exit code.
int run();

}  // namespace tessarindle
