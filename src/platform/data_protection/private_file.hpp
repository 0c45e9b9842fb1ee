// Private folders and files: created for the current user alone, written
// whole, and never written through a symbolic link planted in their place.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace tessarindle::platform::data_protection {

// Creates `folder` and every missing folder above it with mode 0700; folders
// that already exist are left as they are.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Writes `bytes` whole into a new file beside `target` (same folder, a fresh
// unique name, mode 0600, never an existing file or link) and flushes it to
// the disk. Returns the new file's path; on failure nothing is left behind.
std::expected<std::filesystem::path, std::error_code> write_file_beside(const std::filesystem::path& target,
                                                                        std::span<const std::uint8_t> bytes);

// Replaces `target` with a file holding `bytes`: written beside it, then
// renamed over it. A symbolic link at `target` is replaced, not followed, and
// a reader sees either the old or the new file whole.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace tessarindle::platform::data_protection
