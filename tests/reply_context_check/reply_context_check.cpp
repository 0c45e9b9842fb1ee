// Preloaded into the program by an end-to-end test (LD_PRELOAD): ends the
// process with a report when WebKit has to make a new script context while
// it reads a reply value. WebKit reads the value inside its current context,
// so having to make one there means the value came from a context that WebKit
// had already given up: a value of another script engine than the one that
// reads it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

thread_local int replies_being_read = 0;

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void webkit_script_message_reply_return_value(void* reply, void* value) {
  static const auto real = next<void (*)(void*, void*)>("webkit_script_message_reply_return_value");
  ++replies_being_read;
  real(reply, value);
  --replies_being_read;
}

void* JSGlobalContextCreate(void* global_object_class) {
  static const auto real = next<void* (*)(void*)>("JSGlobalContextCreate");
  if (replies_being_read > 0) {
    std::fputs("reply_context_check: a reply value from a script context that WebKit no longer uses\n", stderr);
    std::abort();
  }
  return real(global_object_class);
}

}  // extern "C"
