// Owning pointers to GObjects: the reference is dropped with the pointer.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tessarindle::platform::tray {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace tessarindle::platform::tray
