/*
 * Turns on WebKit's CPU rendering through the environment unless already set, and removes it from
 * launched programs only when set here.
 */
#include "platform/shell/gtk/rendering.hpp"

namespace tessarindle::platform::shell {
namespace {

constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool chosen_here = false;

}  // namespace

void choose_cpu_rendering() {
  if (g_getenv(kCpuRendering) != nullptr) return;
  g_setenv(kCpuRendering, "1", TRUE);
  chosen_here = true;
}

void hand_over_own_rendering(GAppLaunchContext* context) {
  if (chosen_here) g_app_launch_context_unsetenv(context, kCpuRendering);
}

}  // namespace tessarindle::platform::shell
