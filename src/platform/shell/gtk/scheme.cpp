/*
 * Serves the app-local scheme. WebKit calls answer for each request; it maps the URI to a path,
 * asks the config's serve function for it, and turns the result into a response with its content
 * type and extra headers. A URI that maps to no path, or a path that serve declines, finishes the
 * request with a not-found error. Each body is moved into a heap vector that GBytes frees with its
 * last reference.
 */
#include "platform/shell/gtk/scheme.hpp"

#include <string>
#include <vector>

#include "platform/shell/origin.hpp"
#include "platform/shell/gtk/shell_core.hpp"

namespace tessarindle::platform::shell {
namespace {

void fail(WebKitURISchemeRequest* request, const char* uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "nothing to serve at %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

GInputStream* stream_of(std::vector<std::uint8_t> body) {
  // On the heap so the data pointer stays valid as long as the bytes live; the free function
  // deletes the vector.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes.
  g_bytes_unref(bytes);
  return stream;
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = app_local_path(uri);
  auto served = path ? core->config.serve(*path) : std::nullopt;
  if (!served) return fail(request, uri);

  // Taken before the body is moved away.
  const auto length = static_cast<gint64>(served->body.size());
  GInputStream* stream = stream_of(std::move(served->body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, ShellCore* core) {
  const std::string scheme(kScheme);
  // The core is the handler's data with no destroy function, so it must outlive the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tessarindle::platform::shell
