/*
 * Checks a local path before upload using metadata only. validate_upload_file asks path_status
 * twice, then rejects in order a folder, a zero size, a size above kMaxUploadBytes and an
 * extension outside kSupportedExtensions, and returns the size when all pass. file_name and
 * file_extension work on the path text alone.
 */
#include "services/file_check.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/fs/file_io.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tessarindle::services::file_check {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  // Strips trailing slashes (keeping a lone "/") and "." steps until neither is left. For example,
  // "a/b/./" becomes "a/b/.", then "a/b/", then "a/b", which gives "b".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "." || path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An empty result covers "", "/" and ".", since "." shrinks to "".
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> file_extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  // A dot at position 0 means a name such as ".pdf" has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<AppError> name_not_text(const std::string& path, const std::error_code& failure) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  // Only a not-found failure qualifies, so a permission error on such a path still gets the
  // generic message.
  if (failure != std::errc::no_such_file_or_directory || path.find(kReplacement) == std::string::npos) {
    return std::nullopt;
  }
  return AppError::file(std::string(kNameNotText), path);
}

Result<std::uint64_t> validate_upload_file(const std::string& path) {
  // A path holding a NUL names no file: it is not cut short to another one.
  if (const auto first = platform::fs::path_status(path); !first) {
    if (auto not_text = name_not_text(path, first.error())) return std::unexpected(std::move(*not_text));
    return std::unexpected(AppError::file(std::string(kFileNotFound), path));
  }
  // Asked again on purpose: this answer is the one the checks below use.
  const auto st = platform::fs::path_status(path);
  if (!st) return std::unexpected(app_error_from_io_error(st.error()));
  // A folder (or a link to one) is told as such, whether it holds files or not.
  if (S_ISDIR(st->st_mode)) return std::unexpected(AppError::file(std::string(kFolder), path));
  const auto size = static_cast<std::uint64_t>(st->st_size);
  if (size == 0) return std::unexpected(AppError::file("This file is empty.", path));
  if (size > kMaxUploadBytes) {
    // Rounds up to whole MiB, so 50 MiB plus one byte reports 51 MB.
    const std::uint64_t mb = (size + kMiB - 1) / kMiB;
    return std::unexpected(
        AppError::file("This file is too large (" + std::to_string(mb) + " MB). Maximum size is 50 MB.", path));
  }
  const std::string_view raw = file_extension(path).value_or("");
  // An extension that is missing or not valid UTF-8 becomes "", which is not in the list, so the
  // message reads ". files aren't supported".
  const std::string extension = platform::text::is_valid_utf8(raw) ? platform::text::to_lower(raw) : "";
  if (std::ranges::find(kSupportedExtensions, extension) == kSupportedExtensions.end()) {
    return std::unexpected(
        AppError::file("." + extension + " files aren't supported. Try PDF, DOCX, or images.", path));
  }
  return size;
}

}  // namespace tessarindle::services::file_check
