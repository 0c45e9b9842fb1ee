/*
 * Serves the page files of an AssetTable whose stored bodies are Brotli streams. serve_asset maps
 * a request path to a stored file, decompresses it whole and picks its content type. For an HTML
 * page it also sends the Content-Security-Policy, with the table's script and style hashes merged
 * into the matching directives. A path with no stored file falls back to a ".html" name, then a
 * folder's index.html, then the root /index.html. Every response carries the shell's origin as
 * Access-Control-Allow-Origin.
 */
#include "context/assets.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

#include "platform/shell/shell.hpp"

namespace tessarindle::context {

std::optional<std::span<const std::uint8_t>> AssetTable::get(std::string_view asset_path) const {
  const auto found = files_.find(asset_path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

// The table-wide script hashes come first, then the page's own. A page with no entry of its own
// gets only the table-wide hashes.
std::vector<HashSource> AssetTable::csp_hashes(std::string_view asset_path) const {
  std::vector<HashSource> hashes = script_hashes_;
  if (const auto page = page_hashes_.find(asset_path); page != page_hashes_.end()) {
    hashes.insert(hashes.end(), page->second.begin(), page->second.end());
  }
  return hashes;
}

namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// One whole Brotli stream, of any size; none when it is damaged, cut short or
// followed by further bytes.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  // DecoderFree destroys the decoder on every return. A decoder that cannot be created is treated
  // like damaged data.
  const std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> plain;
  std::array<std::uint8_t, 64 * 1024> chunk;
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output is appended after every call, including the last partial chunk, before the result is
    // checked.
    plain.insert(plain.end(), chunk.data(), next_out);
    // NEEDS_MORE_OUTPUT means the 64 KiB chunk filled up, so decoding goes on. Input that runs out
    // early, a decoding error, or success with bytes left over all give none.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return plain;
    return std::nullopt;
  }
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::string content_type(std::string_view path, std::span<const std::uint8_t> body) {
  using namespace std::string_view_literals;
  // Text types are chosen by extension. Others are chosen by the body's leading bytes after
  // decompression, so a ".png" file without the PNG signature is served as
  // application/octet-stream.
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (starts_with(body, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(body, "\0\1\0\0"sv) || starts_with(body, "true"sv)) return "font/ttf";
  return "application/octet-stream";
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // For example, " script-src 'self'\n" becomes "script-src 'self'". Text that is only whitespace
  // becomes empty.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool directive_is(std::string_view directive, std::string_view name) {
  // The name is the text up to the first space or tab. Upper-case letters are folded to lower
  // case, so "Script-Src 'self'" matches "script-src" but "script-src-elem" does not.
  const auto given = directive.substr(0, directive.find_first_of(" \t"));
  return std::ranges::equal(given, name, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The policy with each script hash added to its "script-src" directive and
// each style hash to "style-src"; the other directives unchanged.
std::string policy_with_hashes(std::string_view policy, const std::vector<HashSource>& hashes) {
  std::string combined;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const auto directive = trim(policy.substr(0, end));
    // Empty pieces, from ";;" or a trailing ";", are dropped. The rest are joined again with "; ".
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    if (directive.empty()) continue;

    if (!combined.empty()) combined += "; ";
    combined += directive;
    for (const auto& hash : hashes) {
      const auto target = hash.kind == HashKind::Script ? "script-src" : "style-src";
      if (directive_is(directive, target)) (combined += ' ') += hash.text;
    }
  }
  return combined;
}

}  // namespace

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp, std::string_view request_path) {
  // The query and fragment are cut off, and an empty path means index.html. A leading "/" is added
  // to match the table's keys: "about?x=1" is looked up as "/about", "/about.html",
  // "/about/index.html", then "/index.html".
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (path.empty()) path = "index.html";
  if (!path.starts_with('/')) path.insert(0, 1, '/');

  for (auto candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    const auto stored = table.get(candidate);
    if (!stored) continue;
    auto body = decompress(*stored);
    // A stored file that fails to decompress ends the lookup with none instead of trying the next
    // candidate.
    if (!body) return std::nullopt;

    ServedAsset served{std::move(candidate), std::move(*body), {}, {}};
    served.content_type = content_type(served.path, served.body);
    served.headers.emplace_back("Content-Type", served.content_type);
    // Only HTML pages get a policy, and only when the context's policy is not empty.
    if (served.path.ends_with(".html") && !csp.empty()) {
      served.headers.emplace_back("Content-Security-Policy", policy_with_hashes(csp, table.csp_hashes(served.path)));
    }
    served.headers.emplace_back("Access-Control-Allow-Origin", platform::shell::kOrigin);
    return served;
  }
  return std::nullopt;
}

}  // namespace tessarindle::context
