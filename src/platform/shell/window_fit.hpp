// The window's size and minimum size on the screen it opens on: as
// configured where the screen's work area holds the window with its frame,
// else no larger than the work area allows.
#pragma once

namespace tessarindle::platform::shell {

struct WindowSize {
  int width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowFit {
  WindowSize size;
  WindowSize min;
  bool operator==(const WindowFit&) const = default;
};

// `work_area`: the monitor's area less its panels; `frame`: what the window
// manager's frame adds to the content in each direction (none while the
// window has no frame yet). A work area that leaves no room, as one of no
// size, leaves everything as it is.
WindowFit fit_window(WindowSize size, WindowSize min, WindowSize work_area, WindowSize frame);

}  // namespace tessarindle::platform::shell
