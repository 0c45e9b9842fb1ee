// One Secret Service operation run on a main context of its own on the
// calling thread, its asynchronous steps cancelled once the bound has passed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

namespace tessarindle::platform::credential_store {

inline constexpr std::chrono::seconds kCallBound{3};

class BoundedCall {
 public:
  BoundedCall();
  ~BoundedCall();
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;

  using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
  // Starts one step and waits for its result (owned by this call until the
  // next step or its end).
  GAsyncResult* step(const Start& start);

  // The text of a failed step's error, which `error` owns and is freed here.
  std::string failure(GError* error) const;

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* deadline_;
  GAsyncResult* result_ = nullptr;
};

}  // namespace tessarindle::platform::credential_store
