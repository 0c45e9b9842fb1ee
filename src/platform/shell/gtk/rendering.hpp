// How the web processes draw the page: on the CPU. The page is small and
// still, and Skia's GPU path first compiles a shader program for each kind
// of drawing it meets, which on a software OpenGL (llvmpipe: no GPU, a
// virtual machine, a remote desktop) costs far more than drawing the page.
#pragma once

#include <gio/gio.h>

namespace tessarindle::platform::shell {

// Chooses CPU drawing for the web processes started from now on, unless the
// environment already says how (WEBKIT_SKIA_ENABLE_CPU_RENDERING). Call on
// the main thread before GTK and WebKit start, while no other thread reads
// the environment.
void choose_cpu_rendering();

// Keeps that choice from a program the shell starts (the desktop's browser):
// it sees the environment the user gave this program.
void hand_over_own_rendering(GAppLaunchContext* context);

}  // namespace tessarindle::platform::shell
