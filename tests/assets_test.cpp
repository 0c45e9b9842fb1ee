// The page files compiled into the program, checked against the page build
// they were packed from, and the serving rules on small hand-made tables.

#include "context/assets.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

namespace fs = std::filesystem;
using tessarindle::context::AssetTable;
using tessarindle::context::embedded_assets;
using tessarindle::context::HashKind;
using tessarindle::context::HashSource;
using tessarindle::context::serve_asset;
using tessarindle::context::ServedAsset;
using ::testing::Contains;
using ::testing::Pair;

constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' asset: data:; style-src 'self'; script-src 'self'; "
    "connect-src 'self' http://localhost:1420";
constexpr std::string_view kOrigin = "tessarindle://localhost";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any quality reads back the same; a low one keeps the large cases quick.
std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& plain) {
  std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = stored.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size, stored.data()));
  stored.resize(size);
  return stored;
}

std::string sha256_source(const std::vector<std::uint8_t>& plain) {
  EXPECT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, plain.data(), plain.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

const std::string* header(const ServedAsset& served, std::string_view name) {
  for (const auto& [key, value] : served.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The sources of one directive of a policy header, without its name.
std::vector<std::string> directive_sources(const std::string& policy, std::string_view name) {
  std::vector<std::string> sources;
  std::size_t start = 0;
  while (start < policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::istringstream words(policy.substr(start, end - start));
    std::string first;
    words >> first;
    if (first == name) {
      for (std::string word; words >> word;) sources.push_back(word);
    }
    start = end + 1;
  }
  return sources;
}

// ---- The table the program carries -----------------------------------------

class EmbeddedAssets : public ::testing::Test {
 protected:
  // Asset paths of the page build, as the build wrote them.
  static std::vector<std::string> built_paths() {
    std::vector<std::string> paths;
    const fs::path root = TESSARINDLE_UI_DIST;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) paths.push_back("/" + entry.path().lexically_relative(root).generic_string());
    }
    return paths;
  }

  static std::vector<std::uint8_t> built_file(const std::string& asset_path) {
    return read_file(fs::path(TESSARINDLE_UI_DIST) / asset_path.substr(1));
  }

  // The one built asset path that starts with `prefix` and ends with `suffix`.
  std::string built(std::string_view prefix, std::string_view suffix) const {
    std::string found;
    for (const auto& path : paths_) {
      if (path.starts_with(prefix) && path.ends_with(suffix)) {
        EXPECT_TRUE(found.empty()) << "two built files match " << prefix << "*" << suffix;
        found = path;
      }
    }
    EXPECT_FALSE(found.empty()) << "no built file matches " << prefix << "*" << suffix;
    return found;
  }

  std::vector<std::string> paths_ = built_paths();
  AssetTable table_ = embedded_assets();
  std::string script_ = built("/assets/index-", ".js");
  std::string style_ = built("/assets/index-", ".css");
};

TEST_F(EmbeddedAssets, HoldsTheSevenFilesOfOneBuildAndNothingElse) {
  const std::string hash = "-[A-Za-z0-9_-]{8}";
  EXPECT_THAT(paths_, ::testing::UnorderedElementsAre(
                          "/index.html", ::testing::MatchesRegex("/assets/index" + hash + "\\.js"),
                          ::testing::MatchesRegex("/assets/index" + hash + "\\.css"),
                          ::testing::MatchesRegex("/assets/tessarindle_logo" + hash + "\\.png"),
                          ::testing::MatchesRegex("/assets/Figtree-Regular" + hash + "\\.ttf"),
                          ::testing::MatchesRegex("/assets/Figtree-Medium" + hash + "\\.ttf"),
                          ::testing::MatchesRegex("/assets/Figtree-SemiBold" + hash + "\\.ttf")));
  EXPECT_EQ(table_.size(), paths_.size());
  for (const auto& path : paths_) EXPECT_TRUE(table_.get(path).has_value()) << path;
}

TEST_F(EmbeddedAssets, ServesEachFileAsBuiltWithItsType) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {script_, "text/javascript"},
      {style_, "text/css"},
      {built("/assets/tessarindle_logo-", ".png"), "image/png"},
      {built("/assets/Figtree-Regular-", ".ttf"), "font/ttf"},
      {built("/assets/Figtree-Medium-", ".ttf"), "font/ttf"},
      {built("/assets/Figtree-SemiBold-", ".ttf"), "font/ttf"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    const auto served = serve_asset(table_, kPolicy, path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(served->content_type, type);
    EXPECT_THAT(served->headers, Contains(Pair("Content-Type", type)));
    EXPECT_EQ(served->body, built_file(path));
    EXPECT_THAT(served->headers, Contains(Pair("Access-Control-Allow-Origin", kOrigin)));
  }
}

TEST_F(EmbeddedAssets, RequestPathsFindTheirFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/graphs/42", "/index.html"},  // names no file
      {style_ + "?v=1", style_},
      {style_ + "#x", style_},
      {style_.substr(1), style_},  // no leading "/"
      {script_, script_},
  };
  for (const auto& [request, path] : cases) {
    SCOPED_TRACE(request);
    const auto served = serve_asset(table_, kPolicy, request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, path);
  }
}

TEST_F(EmbeddedAssets, OnlyThePageCarriesThePolicyWithTheServedScriptsHash) {
  const auto script = serve_asset(table_, kPolicy, script_);
  const auto page = serve_asset(table_, kPolicy, "");
  ASSERT_TRUE(script && page);

  const std::string hash = sha256_source(script->body);
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(table_.csp_hashes("/index.html"), (std::vector<HashSource>{{HashKind::Script, hash}}));

  const auto* policy = header(*page, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  EXPECT_THAT(directive_sources(*policy, "script-src"), ::testing::ElementsAre("'self'", hash));
  EXPECT_THAT(directive_sources(*policy, "style-src"), ::testing::ElementsAre("'self'"));
  EXPECT_THAT(directive_sources(*policy, "connect-src"), ::testing::ElementsAre("'self'", "http://localhost:1420"));

  for (const auto& path : {script_, style_}) {
    const auto served = serve_asset(table_, kPolicy, path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(header(*served, "Content-Security-Policy"), nullptr) << path;
  }
}

// ---- Serving rules on hand-made tables --------------------------------------

class HandMadeTable : public ::testing::Test {
 protected:
  // Adds a file whose stored stream is `stored`; the bytes live as long as the fixture.
  void add_stored(std::string path, std::vector<std::uint8_t> stored) {
    files_.emplace(std::move(path), std::span<const std::uint8_t>(storage_.emplace_back(std::move(stored))));
  }
  void add(std::string path, std::string_view content) { add_stored(std::move(path), brotli(bytes_of(content))); }

  AssetTable table(std::vector<HashSource> script_hashes = {}, AssetTable::PageHashes pages = {}) const {
    return AssetTable(files_, std::move(script_hashes), std::move(pages));
  }

  std::deque<std::vector<std::uint8_t>> storage_;
  AssetTable::Files files_;
};

TEST_F(HandMadeTable, TriesThePathThenHtmlThenIndexThenThePage) {
  for (const auto* path : {"/a.html", "/b/index.html", "/c", "/c.html", "/d.html", "/d/index.html", "/index.html"}) {
    add(path, path);
  }
  const auto assets = table();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "/a.html"}, {"/b", "/b/index.html"}, {"c", "/c"},
      {"/d", "/d.html"}, {"/e", "/index.html"}, {"/a?x=/c", "/a.html"},
  };
  for (const auto& [request, path] : cases) {
    SCOPED_TRACE(request);
    const auto served = serve_asset(assets, "", request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(served->body, bytes_of(path));
  }
}

TEST_F(HandMadeTable, FailsWhenNothingAnswers) {
  add("/a.html", "a");
  EXPECT_FALSE(serve_asset(table(), kPolicy, "/b").has_value());
  EXPECT_FALSE(serve_asset(AssetTable(), kPolicy, "").has_value());
}

TEST_F(HandMadeTable, FailsOnADamagedStream) {
  auto whole = brotli(bytes_of(std::string(5000, 'x') + "end"));
  add_stored("/cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 2));
  auto longer = whole;
  longer.push_back(0);
  add_stored("/trailing", longer);
  add_stored("/garbage", bytes_of("not brotli at all"));
  const auto assets = table();
  for (const auto* path : {"/cut", "/trailing", "/garbage"}) {
    EXPECT_FALSE(serve_asset(assets, kPolicy, path).has_value()) << path;
  }
}

TEST_F(HandMadeTable, DecompressesALargeFileWhole) {
  std::string big;
  for (std::uint32_t i = 0; big.size() < 1024 * 1024; ++i) big += std::to_string(i * 2654435761u) + ',';
  add("/big.bin", big);
  const auto served = serve_asset(table(), kPolicy, "/big.bin");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->body, bytes_of(big));
}

TEST_F(HandMadeTable, ContentTypeFollowsTheNameOrTheFirstBytes) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/p.html", "<p>", "text/html"},
      {"/s.js", "true;", "text/javascript"},  // the name wins over the bytes
      {"/logo", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/f1", std::string("\0\1\0\0....", 8), "font/ttf"},
      {"/f2", "true....", "font/ttf"},
      {"/other", "\x89PNX", "application/octet-stream"},
      {"/empty", "", "application/octet-stream"},
  };
  for (const auto& [path, content, type] : cases) add(path, content);
  const auto assets = table();
  for (const auto& [path, content, type] : cases) {
    const auto served = serve_asset(assets, kPolicy, path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->content_type, type) << path;
    EXPECT_THAT(served->headers, Contains(Pair("Content-Type", type))) << path;
  }
}

TEST_F(HandMadeTable, PagePolicyGainsEachHashInItsOwnDirective) {
  add("/index.html", "page");
  add("/other.html", "other");
  add("/app.js", "script");
  AssetTable::PageHashes pages;
  pages.emplace("/index.html", std::vector<HashSource>{{HashKind::Style, "'sha256-style'"},
                                                         {HashKind::Script, "'sha256-inline'"}});
  const auto assets = table({{HashKind::Script, "'sha256-every'"}}, std::move(pages));
  const std::string_view policy = " default-src 'self';Script-Src 'self' ;; style-src 'self'; img-src data:";

  const auto page = serve_asset(assets, policy, "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(page->headers,
              Contains(Pair("Content-Security-Policy",
                            "default-src 'self'; Script-Src 'self' 'sha256-every' 'sha256-inline'; "
                            "style-src 'self' 'sha256-style'; img-src data:")));

  const auto other = serve_asset(assets, policy, "/other");
  ASSERT_TRUE(other.has_value());
  EXPECT_THAT(other->headers, Contains(Pair("Content-Security-Policy",
                                            "default-src 'self'; Script-Src 'self' 'sha256-every'; "
                                            "style-src 'self'; img-src data:")));

  const auto script = serve_asset(assets, policy, "/app.js");
  const auto without_policy = serve_asset(assets, "", "/");
  ASSERT_TRUE(script && without_policy);
  for (const auto* served : {&*script, &*without_policy}) {
    EXPECT_EQ(header(*served, "Content-Security-Policy"), nullptr);
    EXPECT_THAT(served->headers, Contains(Pair("Access-Control-Allow-Origin", kOrigin)));
  }
}

}  // namespace
