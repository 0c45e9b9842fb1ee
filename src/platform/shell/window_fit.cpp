/*
 * Shrinks the configured size and minimum size, each side on its own, to the room the work area
 * leaves beside the frame.
 */
#include "platform/shell/window_fit.hpp"

#include <algorithm>

namespace tessarindle::platform::shell {
namespace {

int fit(int wanted, int work_area, int frame) {
  const int room = work_area - frame;
  // Work area 1080, frame 40: room 1040, so 1200 becomes 1040 and 800 stays.
  return room > 0 ? std::min(wanted, room) : wanted;
}

}  // namespace

WindowFit fit_window(WindowSize size, WindowSize min, WindowSize work_area, WindowSize frame) {
  return {
      {fit(size.width, work_area.width, frame.width), fit(size.height, work_area.height, frame.height)},
      {fit(min.width, work_area.width, frame.width), fit(min.height, work_area.height, frame.height)},
  };
}

}  // namespace tessarindle::platform::shell
