// The page-file look-up on any request path: the program's own page files
// answer every request, with the file the rules pick (the path cut at "?" or
// "#", then with ".html", then with "/index.html", else "/index.html"), its
// content type and, for a page, the policy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "context/app_context.hpp"
#include "context/assets.hpp"

namespace {

namespace context = tessarindle::context;
using tessarindle::fuzz::require;

const context::AppContext& app() {
  static const context::AppContext built = *context::build_app_context(context::embedded_assets());
  return built;
}

std::string asset_path_of(std::string_view request) {
  std::string path(request.substr(0, request.find_first_of("?#")));
  if (path.empty()) path = "index.html";
  if (!path.starts_with('/')) path.insert(0, 1, '/');
  return path;
}

// The first of the candidates that is a page file.
std::string expected_file(const context::AssetTable& table, const std::string& path) {
  for (const auto& candidate : {path, path + ".html", path + "/index.html"}) {
    if (table.get(candidate)) return candidate;
  }
  return "/index.html";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const auto& table = *app().assets;
  const auto served = context::serve_asset(table, app().csp, request);
  require(served.has_value(), "the page files answer every request");
  require(served->path == expected_file(table, asset_path_of(request)), "the rules pick the file");
  require(!served->headers.empty() && served->headers.front().first == "Content-Type" &&
              served->headers.front().second == served->content_type,
          "the content type comes first");
  const bool has_policy = std::ranges::any_of(served->headers, [](const auto& h) { return h.first == "Content-Security-Policy"; });
  require(has_policy == served->path.ends_with(".html"), "a page, and only a page, carries the policy");
  return 0;
}
