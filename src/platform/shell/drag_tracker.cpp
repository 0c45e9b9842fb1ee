/*
 * Tracks one drag, keyed by its opaque pointer. The first motion asks for the data, the first data
 * emits enter, and a drop makes the next data emit drop. A leave, once settled without a drop,
 * emits leave, but only after an enter. Notices are appended to the caller's vector.
 */
#include "platform/shell/drag_tracker.hpp"

namespace tessarindle::platform::shell {
namespace {

nlohmann::ordered_json position(DragPoint p) { return {{"x", p.x}, {"y", p.y}}; }

}  // namespace

bool DragTracker::motion(const void* drag, DragPoint at, std::vector<DragNotice>& out) {
  // A new pointer replaces the drag being tracked, with no leave notice for the old one.
  if (drag != drag_ || phase_ == Phase::None) {
    reset();
    drag_ = drag;
    phase_ = Phase::AwaitingPaths;
    position_ = at;
    return true;
  }
  leaving_ = false;  // back over the view before the leave was settled
  position_ = at;
  if (phase_ == Phase::Entered) out.push_back({"tessarindle://drag-over", {{"position", position(at)}}});
  return false;
}

void DragTracker::leave(const void* drag) {
  if (drag == drag_) leaving_ = true;
}

void DragTracker::drop(const void* drag, DragPoint at) {
  if (drag != drag_) {
    reset();
    drag_ = drag;
  }
  dropped_ = true;
  position_ = at;
}

DragTracker::DataUse DragTracker::data(const void* drag, std::vector<std::string> paths,
                                       std::vector<DragNotice>& out) {
  if (drag != drag_) return DataUse::Ignored;
  // dropped_ is checked before the phase, so data arriving after a drop emits only drop, even if
  // enter never went out.
  if (dropped_) {
    out.push_back({"tessarindle://drag-drop", {{"paths", std::move(paths)}, {"position", position(position_)}}});
    reset();
    return DataUse::Dropped;
  }
  if (phase_ != Phase::AwaitingPaths) return DataUse::Ignored;
  phase_ = Phase::Entered;
  out.push_back({"tessarindle://drag-enter", {{"paths", std::move(paths)}, {"position", position(position_)}}});
  return DataUse::Entered;
}

void DragTracker::settle_leave(const void* drag, std::vector<DragNotice>& out) {
  // A pending drop cancels the leave that GTK sends just before it.
  if (drag != drag_ || !leaving_ || dropped_) return;
  if (phase_ == Phase::Entered) out.push_back({"tessarindle://drag-leave", nullptr});
  reset();
}

void DragTracker::reset() { *this = DragTracker(); }

}  // namespace tessarindle::platform::shell
