// Preloaded (LD_PRELOAD) into a program under measurement. It watches the
// first web view that starts loading a page and reports its first paint: the
// load finished, then the page's next frame has been drawn. The time
// (CLOCK_MONOTONIC, nanoseconds, one line) goes to the descriptor named by
// STARTUP_PAINT_FD. The program itself is not changed; WebKit's own
// processes start without the probe.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <webkit2/webkit2.h>

namespace {

int report_fd = -1;
bool watching = false;

__attribute__((constructor)) void take_settings() {
  if (const char* fd = std::getenv("STARTUP_PAINT_FD")) {
    report_fd = std::atoi(fd);
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  }
  ::unsetenv("STARTUP_PAINT_FD");
  ::unsetenv("LD_PRELOAD");
}

void on_frame(GObject* view, GAsyncResult* result, gpointer) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  const std::string line = std::to_string(now.tv_sec * 1'000'000'000LL + now.tv_nsec) + "\n";
  if (::write(report_fd, line.data(), line.size()) < 0) std::perror("paint probe");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
  // The callback of the second frame runs once the first has been drawn.
  static constexpr const char* kSecondFrame =
      "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";
  webkit_web_view_call_async_javascript_function(view, kSecondFrame, -1, nullptr, nullptr, nullptr, nullptr, on_frame,
                                                 nullptr);
}

void watch(WebKitWebView* view) {
  if (watching) return;
  watching = true;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The two ways a program puts its page into a view.
extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static const auto real = next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri");
  watch(view);
  real(view, uri);
}

extern "C" void webkit_web_view_load_html(WebKitWebView* view, const gchar* content, const gchar* base_uri) {
  static const auto real = next<void (*)(WebKitWebView*, const gchar*, const gchar*)>("webkit_web_view_load_html");
  watch(view);
  real(view, content, base_uri);
}
