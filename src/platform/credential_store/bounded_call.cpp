/*
 * Runs one Secret Service operation under a time bound. The constructor makes a private main
 * context and pushes it as the thread default, so asynchronous calls started here complete on it.
 * It also arms one deadline that cancels the shared cancellable. step() blocks by iterating that
 * context until the step's callback stores its result.
 */
#include "platform/credential_store/bounded_call.hpp"

namespace tessarindle::platform::credential_store {

BoundedCall::BoundedCall()
    : context_(g_main_context_new()),
      cancellable_(g_cancellable_new()),
      deadline_(g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(kCallBound).count()))) {
  // The timeout fires only while step() iterates this context, cancels once and removes itself. It
  // is created once, so it bounds all steps of the call together.
  g_source_set_callback(
      deadline_,
      [](gpointer cancellable) {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
        return G_SOURCE_REMOVE;
      },
      cancellable_, nullptr);
  g_source_attach(deadline_, context_);
  g_main_context_push_thread_default(context_);
}

BoundedCall::~BoundedCall() {
  g_main_context_pop_thread_default(context_);
  g_source_destroy(deadline_);
  g_source_unref(deadline_);
  g_clear_object(&result_);
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

GAsyncResult* BoundedCall::step(const Start& start) {
  // Drops the previous step's result. The callback takes its own reference, so the result outlives
  // the callback.
  g_clear_object(&result_);
  start(
      cancellable_,
      [](GObject*, GAsyncResult* result, gpointer self) {
        static_cast<BoundedCall*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
      },
      this);
  // A cancelled step still ends through its callback, promptly.
  while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
  return result_;
}

std::string BoundedCall::failure(GError* error) const {
  // Once the deadline has fired, the timeout text is returned whatever the error says.
  std::string text = g_cancellable_is_cancelled(cancellable_)
                         ? "the Secret Service did not answer within " + std::to_string(kCallBound.count()) + " seconds"
                         : std::string(error ? error->message : "the Secret Service failed");
  g_clear_error(&error);
  return text;
}

}  // namespace tessarindle::platform::credential_store
