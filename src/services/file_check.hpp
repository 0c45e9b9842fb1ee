// The check a local file passes before it is uploaded: it exists, is not a
// folder, is not empty, is not too large and has a supported type. Reads
// metadata only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "error.hpp"

namespace tessarindle::services::file_check {

inline constexpr std::uint64_t kMaxUploadBytes = 50ull * 1024 * 1024;

// The extensions of the files that pass, in lower case.
inline constexpr std::array<std::string_view, 23> kSupportedExtensions = {
    "pdf", "doc", "txt", "csv", "png", "jpg", "gif", "svg", "mp3", "wav", "m4a", "mp4",
    "mov", "docx", "xlsx", "pptx", "html", "epub", "jpeg", "webp", "tiff", "webm", "md"};

// The final component of a "/"-separated path, trailing separators and "."
// steps ignored; none for an empty path, a bare root or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path);

// The part of the path's file name after its last dot; none when the name
// has no dot or its only dot is its first character. A name ending in a dot
// gives an empty extension.
std::optional<std::string_view> file_extension(std::string_view path);

// The file's size in bytes, or a File error carrying `path` (an error of the
// second metadata look-up is converted from the I/O error and has no path).
Result<std::uint64_t> validate_upload_file(const std::string& path);

inline constexpr std::string_view kFolder = "Folders can't be uploaded. Drop the files in it, or a zip of it.";

inline constexpr std::string_view kNameNotText = "This file's name is not valid UTF-8 text. Rename it to upload it.";

// A file whose name is not UTF-8 reaches the page with U+FFFD in place of
// the bytes that are not, and that text names no file. So a path holding
// U+FFFD that does not exist (`failure` is the answer to opening or asking
// for it) gives the File error kNameNotText with the path; any other path
// or failure gives none.
std::optional<AppError> name_not_text(const std::string& path, const std::error_code& failure);

}  // namespace tessarindle::services::file_check
