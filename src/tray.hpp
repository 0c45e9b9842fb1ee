// The tray icon with its menu ("Show Window", "Sign Out", "Quit"), the
// handlers of its menu and of clicks on it, and the sign-out it starts.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error.hpp"
#include "lib.hpp"
#include "platform/tray/tray.hpp"

namespace tessarindle {

// What the icon shows: the declared tray image, the product name as title
// and the declared tooltip.
struct TrayLook {
  platform::tray::Image image;
  std::string title;
  std::string tooltip;
};

using IconFactory =
    std::function<std::expected<std::unique_ptr<platform::tray::Icon>, std::string>(platform::tray::IconSpec)>;

// Builds the icon "main" with the three items and both handlers; it lives
// until the process ends. A failure is Internal "Application error: ..." and
// ends start-up. Main thread.
Result<void> setup_tray(const CommandContext& context, const TrayLook& look,
                        const IconFactory& create_icon = platform::tray::create_icon);

// "show": the window "main" shown and focused (not restored when minimised);
// "sign_out": tray_sign_out_task started on the run time; "quit": exit 0;
// any other id, compared whole and case-sensitively: nothing. Main thread.
void handle_tray_menu_event(const CommandContext& context, std::string_view item_id);

// The left button released over the icon brings the window "main" up:
// shown, restored and focused. Every other event is ignored. Main thread.
void handle_tray_icon_event(platform::shell::AppHandle& app, const platform::tray::IconEvent& event);

// Signs out, tells the page ("auth-required" with the payload
// {"reason":"signed_out"}: no session expired) and shows and focuses the
// window "main"; every failure is ignored, and the page and the window are
// left alone when a sign-in came since. Runs as a task.
void tray_sign_out_task(SharedState& state, platform::runtime::Runtime& runtime, platform::shell::AppHandle& app);

}  // namespace tessarindle
