// A notification-area icon with a menu, as the program sees it: no GLib or
// GTK types. Main thread only: the icon lives on the default main context and
// calls its handlers there.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessarindle::platform::tray {

struct MenuItem {
  std::string id;  // what the menu handler is given when the item is chosen
  std::string text;
  bool enabled = true;
};

enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };  // up: released

struct Point {
  int x = 0, y = 0;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct IconEvent {
  IconEventKind kind = IconEventKind::Click;
  std::string icon_id;
  Point position;
  Rect icon_rect;
  std::optional<MouseButton> button;  // clicks and double clicks
  std::optional<ButtonState> state;   // clicks
};

struct Image {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct IconSpec {
  std::string id;
  Image image;
  std::string title;  // the product name
  std::string tooltip;  // the tooltip's title
  std::vector<MenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const IconEvent&)> on_icon;
  // Told, with a short text, when the icon cannot go where it should: no
  // StatusNotifierWatcher on the bus at start (the icon then waits for one),
  // or no session bus at all (the icon stays in the XEmbed tray).
  std::function<void(const std::string& text)> on_warning;
};

class Icon {
 public:
  virtual ~Icon() = default;
};

// Puts the icon into the desktop's notification area: as a
// StatusNotifierItem on the session bus when a watcher runs there (and again
// whenever a watcher appears or is replaced), else in an XEmbed system tray
// of the window manager; without a session bus, in the XEmbed tray only
// (with a warning). Fails only when the icon cannot be built at all (neither
// a session bus nor a display, an icon that cannot be exported); no watcher
// and no tray at start is no failure.
std::expected<std::unique_ptr<Icon>, std::string> create_icon(IconSpec spec);

}  // namespace tessarindle::platform::tray
