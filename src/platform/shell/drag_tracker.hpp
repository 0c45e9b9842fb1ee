// Turns the view's drag signals for a drag of files from elsewhere into the
// page's four notifications: enter (with the paths), over, drop (with the
// paths) and leave. Knows nothing of GTK: a drag is identified by an opaque
// pointer, and the caller asks for the drag's data when told to.
//
// GTK reports the paths only on request and asynchronously, and it sends a
// leave right before every drop; so "enter" waits for the first data, and a
// leave is only settled once the event that may carry the drop is over.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::shell {

struct DragPoint {
  int x = 0, y = 0;
};

struct DragNotice {
  std::string event;  // "tessarindle://drag-enter", ...
  nlohmann::ordered_json payload;
};

class DragTracker {
 public:
  enum class DataUse { Ignored, Entered, Dropped };

  // The pointer moved over the view. True: request the drag's data (the
  // first motion of a drag).
  bool motion(const void* drag, DragPoint at, std::vector<DragNotice>& out);
  // The pointer left the view, or is about to drop; settle_leave() decides
  // which, once the current event has been handled.
  void leave(const void* drag);
  // The files were dropped; the caller requests the data.
  void drop(const void* drag, DragPoint at);
  // The drag's data arrived, as local paths.
  DataUse data(const void* drag, std::vector<std::string> paths, std::vector<DragNotice>& out);
  // After a leave: without a drop the drag is over and the page hears so.
  void settle_leave(const void* drag, std::vector<DragNotice>& out);

 private:
  enum class Phase { None, AwaitingPaths, Entered };
  void reset();

  const void* drag_ = nullptr;
  Phase phase_ = Phase::None;
  DragPoint position_;
  bool leaving_ = false;
  bool dropped_ = false;
};

}  // namespace tessarindle::platform::shell
