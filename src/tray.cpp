#include "tray.hpp"

#include <utility>

#include "commands/auth.hpp"
#include "log.hpp"

namespace tessarindle {
namespace {

namespace shell = platform::shell;
namespace tray = platform::tray;
using shell::WindowOperation;

constexpr std::string_view kMainWindow = "main";

}  // namespace

Result<void> setup_tray(const CommandContext& context, const TrayLook& look, const IconFactory& create_icon) {
  tray::IconSpec spec;
  spec.id = "main";
  spec.image = look.image;
  spec.title = look.title;
  spec.tooltip = look.tooltip;
  spec.menu = {{"show", "Show Window"}, {"sign_out", "Sign Out"}, {"quit", "Quit"}};
  spec.on_menu = [context](const std::string& item_id) { handle_tray_menu_event(context, item_id); };
  spec.on_icon = [app = context.app](const tray::IconEvent& event) { handle_tray_icon_event(*app, event); };
  spec.on_warning = [](const std::string& text) { log::warn("tray_icon_waiting", {{"reason", text}}); };
  auto icon = create_icon(std::move(spec));
  if (!icon) return std::unexpected(app_error_from_shell_error(icon.error()));
  // The shell's for the rest of the run; the process ends without releasing it.
  static_cast<void>(icon->release());
  return {};
}

void handle_tray_menu_event(const CommandContext& context, std::string_view item_id) {
  if (item_id == "sign_out") {
    context.runtime.spawn([&state = context.state, &runtime = context.runtime, app = context.app] {
      tray_sign_out_task(state, runtime, *app);
    });
  } else if (item_id == "show") {
    context.app->operate_window(kMainWindow, {WindowOperation::Show, WindowOperation::Focus});
  } else if (item_id == "quit") {
    context.app->exit(0);
  }
}

void handle_tray_icon_event(shell::AppHandle& app, const tray::IconEvent& event) {
  if (event.kind != tray::IconEventKind::Click || event.button != tray::MouseButton::Left ||
      event.state != tray::ButtonState::Up) {
    return;
  }
  app.operate_window(kMainWindow, {WindowOperation::Show, WindowOperation::Unminimize, WindowOperation::Focus});
}

void tray_sign_out_task(SharedState& state, platform::runtime::Runtime& runtime, shell::AppHandle& app) {
  static_cast<void>(commands::auth::logout(state, runtime));
  // A session held now belongs to a sign-in that came since: its page stays.
  // A broken lock counts as signed out.
  if (state.lock([](AppState& s) { return s.session.has_value(); }).value_or(false)) return;
  // The page tells a sign-out from an expired session by the reason.
  static_cast<void>(app.emit("auth-required", {{"reason", "signed_out"}}));
  app.operate_window(kMainWindow, {WindowOperation::Show, WindowOperation::Focus});
}

}  // namespace tessarindle
