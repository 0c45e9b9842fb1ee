// The program as a GIO application: one instance per session bus, decided
// by who owns the application identifier's bus name.
#pragma once

#include <expected>
#include <string>

namespace tessarindle::platform::shell {

struct ShellCore;

// Makes the application and registers it on the session bus: the first start
// owns the name and becomes the primary instance; a later start becomes a
// remote one that only hands its command line over. Without a session bus
// the start is primary and nothing is unique. Main thread.
std::expected<void, std::string> register_application(ShellCore& core);

bool is_remote(const ShellCore& core);

// Hands this start's paths in: a primary instance gives them to the program
// (open_paths) and runs the event loop until the program exits; a remote one
// sends them to the primary instance, which adds them and shows its window,
// and answers the exit status the primary instance gave. Main thread.
int run_application(ShellCore& core);

// Ends the event loop of run_application.
void quit_application(ShellCore& core);

}  // namespace tessarindle::platform::shell
