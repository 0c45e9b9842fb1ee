// Preloaded (LD_PRELOAD) into a program under measurement. It watches the
// first web view that starts loading a page and reports the steps of its
// start: the window mapped on the display, the first request on a custom URI
// scheme and the last answer to one, the page's fonts ready
// (document.fonts.ready), the load finished and the first paint (the page's
// next frame after the load has been drawn). One line goes to the descriptor
// named by STARTUP_PAINT_FD once the page has painted:
//
//   window=<ns> request=<ns> served=<ns> fonts=<ns> loaded=<ns> paint=<ns>
//
// each a CLOCK_MONOTONIC time in nanoseconds, 0 for a step that did not
// happen (a page given as text makes no scheme request). The program itself
// is not changed; WebKit's own processes start without the probe.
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

struct Steps {
  long long window = 0;
  long long request = 0;
  long long served = 0;
  long long fonts = 0;
  long long loaded = 0;
  long long paint = 0;
} steps;

long long now_ns(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

long long monotonic_ns() { return now_ns(CLOCK_MONOTONIC); }

__attribute__((constructor)) void take_settings() {
  if (const char* fd = std::getenv("STARTUP_PAINT_FD")) {
    report_fd = std::atoi(fd);
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  }
  ::unsetenv("STARTUP_PAINT_FD");
  ::unsetenv("LD_PRELOAD");
}

void report() {
  const std::string line = "window=" + std::to_string(steps.window) + " request=" + std::to_string(steps.request) +
                           " served=" + std::to_string(steps.served) + " fonts=" + std::to_string(steps.fonts) +
                           " loaded=" + std::to_string(steps.loaded) + " paint=" + std::to_string(steps.paint) + "\n";
  if (::write(report_fd, line.data(), line.size()) < 0) std::perror("paint probe");
}

void on_frame(GObject* view, GAsyncResult* result, gpointer) {
  steps.paint = monotonic_ns();
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  report();
}

// The page's clock is the wall clock in milliseconds (timeOrigin + now()):
// taken back to the monotonic clock by the offset between the two.
void on_fonts(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value == nullptr) return;
  const double wall_ms = jsc_value_to_double(value);
  g_object_unref(value);
  const long long offset = now_ns(CLOCK_REALTIME) - monotonic_ns();
  steps.fonts = static_cast<long long>(wall_ms * 1e6) - offset;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    static constexpr const char* kFontsReady =
        "await document.fonts.ready; return performance.timeOrigin + performance.now();";
    webkit_web_view_call_async_javascript_function(view, kFontsReady, -1, nullptr, nullptr, nullptr, nullptr, on_fonts,
                                                   nullptr);
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  steps.loaded = monotonic_ns();
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
  // The callback of the second frame runs once the first has been drawn.
  static constexpr const char* kSecondFrame =
      "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";
  webkit_web_view_call_async_javascript_function(view, kSecondFrame, -1, nullptr, nullptr, nullptr, nullptr, on_frame,
                                                 nullptr);
}

gboolean on_window_mapped(GtkWidget*, GdkEvent*, gpointer) {
  if (steps.window == 0) steps.window = monotonic_ns();
  return FALSE;
}

void watch(WebKitWebView* view) {
  if (watching) return;
  watching = true;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // Both put the view into its window before giving it a page.
  g_signal_connect(gtk_widget_get_toplevel(GTK_WIDGET(view)), "map-event", G_CALLBACK(on_window_mapped), nullptr);
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The program's handler of a scheme, behind one that notes the first request.
struct SchemeHandler {
  WebKitURISchemeRequestCallback callback;
  gpointer data;
  GDestroyNotify destroy;
};

void forget_scheme_handler(gpointer handler) {
  const auto* real = static_cast<SchemeHandler*>(handler);
  if (real->destroy != nullptr) real->destroy(real->data);
  delete real;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer handler) {
  if (steps.request == 0) steps.request = monotonic_ns();
  const auto* real = static_cast<SchemeHandler*>(handler);
  real->callback(request, real->data);
}

void served() {
  if (steps.paint == 0) steps.served = monotonic_ns();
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

// A program's own page files: when each request comes and when it is answered.
extern "C" void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                                       WebKitURISchemeRequestCallback callback, gpointer data,
                                                       GDestroyNotify destroy) {
  static const auto real =
      next<void (*)(WebKitWebContext*, const gchar*, WebKitURISchemeRequestCallback, gpointer, GDestroyNotify)>(
          "webkit_web_context_register_uri_scheme");
  real(context, scheme, on_scheme_request, new SchemeHandler{callback, data, destroy}, forget_scheme_handler);
}

extern "C" void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                               WebKitURISchemeResponse* response) {
  static const auto real = next<void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*)>(
      "webkit_uri_scheme_request_finish_with_response");
  real(request, response);
  served();
}

extern "C" void webkit_uri_scheme_request_finish(WebKitURISchemeRequest* request, GInputStream* stream,
                                                 gint64 length, const gchar* content_type) {
  static const auto real = next<void (*)(WebKitURISchemeRequest*, GInputStream*, gint64, const gchar*)>(
      "webkit_uri_scheme_request_finish");
  real(request, stream, length, content_type);
  served();
}
