/*
 * first_type lowers the extension's ASCII letters and binary-searches a constexpr table sorted by
 * extension, returning the row's type only when the extension matches exactly. A static_assert
 * checks at compile time that the table is in strictly ascending order, which lower_bound needs
 * and which also allows each extension only once. A new row has to go in its sorted place: a row
 * out of order or a repeated extension stops the build rather than failing at run time.
 */
#include "platform/mime/mime.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace tessarindle::platform::mime {
namespace {

// One row of the table; both views refer to string literals, so a type handed out by first_type
// stays valid for the whole program.
struct Row {
  // Rows must be written in lower case, because the lookup lowers its key first and then compares
  // the bytes exactly, so an upper-case row could never be found.
  std::string_view extension;  // lower case
  std::string_view type;       // the first type registered for it
};

// Sorted by extension; binary-searched.
constexpr auto kTable = std::to_array<Row>({
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"ai", "application/postscript"},
    {"aif", "audio/aiff"},
    {"aifc", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"apng", "image/apng"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"bz", "application/x-bzip"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cpp", "text/x-c"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docm", "application/vnd.ms-word.document.macroenabled.12"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"eml", "message/rfc822"},
    {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"jar", "application/java-archive"},
    {"java", "text/x-java-source"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"key", "application/vnd.apple.keynote"},
    {"log", "text/plain"},
    {"m3u", "audio/x-mpegurl"},
    {"m4a", "audio/m4a"},
    {"m4v", "video/x-m4v"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"msg", "application/vnd.ms-outlook"},
    {"numbers", "application/vnd.apple.numbers"},
    {"odg", "application/vnd.oasis.opendocument.graphics"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pages", "application/vnd.apple.pages"},
    {"pdf", "application/pdf"},
    {"php", "application/x-httpd-php"},
    {"png", "image/png"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroenabled.12"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"py", "text/x-python"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"sql", "application/sql"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tex", "application/x-tex"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vcf", "text/vcard"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"wma", "audio/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlt", "application/vnd.ms-excel"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"xml", "application/xml"},
    {"xz", "application/x-xz"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
});

// Plain byte-wise string_view order, the same order the search below uses: "3g2" sorts before
// "7z", and "bz" before "bz2" because a prefix sorts first.
constexpr bool by_extension(const Row& a, const Row& b) { return a.extension < b.extension; }

// The negated comparison matches any adjacent pair that is out of order or equal, so reaching the
// end means each extension is strictly greater than the one before it.
static_assert(std::ranges::adjacent_find(kTable, [](const Row& a, const Row& b) { return !by_extension(a, b); }) ==
                  kTable.end(),
              "the table must be sorted by extension, each extension once");

}  // namespace

std::optional<std::string_view> first_type(std::string_view extension) {
  // A copy, so the caller's view is left as it is; only A to Z are changed, and every other byte,
  // non-ASCII included, stays as given.
  std::string key(extension);
  // For example, "JPG" becomes "jpg", and "Tar" becomes "tar".
  std::ranges::transform(key, key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  // The projection compares each row's extension with the key and finds the first row that does
  // not sort before it. For example, "jp" lands on "jpe", since "java" sorts before it.
  const auto row = std::ranges::lower_bound(kTable, std::string_view(key), {}, &Row::extension);
  // A key past every row, such as "zzz", gives end(); a key that lands on a different row, such as
  // "jp" on "jpe", has no entry.
  if (row == kTable.end() || row->extension != key) return std::nullopt;
  // The view refers to the table's literal, not to the lowered copy, which goes away when this
  // returns.
  return row->type;
}

}  // namespace tessarindle::platform::mime
