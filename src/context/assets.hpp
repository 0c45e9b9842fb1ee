// The page's files, compiled into the program Brotli-compressed, and the
// rules by which the page's own origin serves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessarindle::context {

enum class HashKind { Script, Style };

// One content-security-policy hash source, such as 'sha256-...' with quotes.
struct HashSource {
  HashKind kind;
  std::string_view text;

  bool operator==(const HashSource&) const = default;
};

// The table of page files: asset paths ("/index.html", "/assets/...") to one
// complete Brotli stream each, the hash sources that every page's policy
// admits, and those of each page's own inline scripts and styles. Everything
// it points to is constant data; it may be read from any thread.
class AssetTable {
 public:
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  template <class Value>
  using PathMap = std::unordered_map<std::string, Value, PathHash, std::equal_to<>>;
  using Files = PathMap<std::span<const std::uint8_t>>;
  using PageHashes = PathMap<std::vector<HashSource>>;

  AssetTable() = default;
  AssetTable(Files files, std::vector<HashSource> script_hashes, PageHashes page_hashes)
      : files_(std::move(files)), script_hashes_(std::move(script_hashes)), page_hashes_(std::move(page_hashes)) {}

  // The stored Brotli stream of one file, by exact asset path.
  std::optional<std::span<const std::uint8_t>> get(std::string_view asset_path) const;

  // The hash sources of every page followed by those of this page.
  std::vector<HashSource> csp_hashes(std::string_view asset_path) const;

  std::size_t size() const { return files_.size(); }

 private:
  Files files_;
  std::vector<HashSource> script_hashes_;
  PageHashes page_hashes_;
};

// The page files built into the program (generated at build time).
AssetTable embedded_assets();

struct ServedAsset {
  std::string path;  // the asset path that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request of the web view on the page's origin. The request path
// is cut at its first "?" or "#"; an empty path is "index.html"; a leading
// "/" is supplied. Tried in order: the path, the path + ".html", the path +
// "/index.html", "/index.html". The body is decompressed anew. Every response
// carries its content type among its headers too. A page (".html")
// carries `csp` with the table's hash sources added to its "script-src" and
// "style-src" directives, when `csp` is not empty. None: no file answers, or
// its stored stream is damaged.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp, std::string_view request_path);

}  // namespace tessarindle::context
