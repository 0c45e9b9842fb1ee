// Handing work to the main loop, the only thread that touches GTK and WebKit.
#pragma once

#include <functional>

namespace tessarindle::platform::shell {

// Makes the calling thread the main thread (the one that starts GTK).
void adopt_main_thread();
bool on_main_thread();

// Queues `work` to run on the main loop and returns at once; safe from any
// thread. Queued work runs in the order it was queued, and is destroyed on
// the main thread once it has run.
void post_to_main_loop(std::move_only_function<void()> work);

}  // namespace tessarindle::platform::shell
