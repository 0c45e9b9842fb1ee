// Private folders and whole files: created for the current user alone,
// written whole before they appear under their name, and never written
// through a symbolic link planted in their place.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace tessarindle::platform::fs {

// Creates `folder` and every missing folder above it with mode 0700; folders
// that already exist are left as they are. Something else than a folder in
// its place is ENOTDIR.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Replaces `target` with a file (mode 0600) holding `bytes`: written whole
// and flushed into a new file of a fresh name beside it (same folder), then
// renamed over it. A symbolic link at `target` is replaced, not followed; a
// reader sees either the old or the new file whole; on failure nothing is
// left beside the target and the target is as it was.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes);

// As replace_file, but never over an existing name: the new file is linked
// into place only when nothing (no file, no link) is at `target`. True when
// this call made it, false when something was there first and was left as it
// was; a caller racing another one then finds the winner's file.
std::expected<bool, std::error_code> create_file_if_missing(const std::filesystem::path& target,
                                                            std::span<const std::byte> bytes);

}  // namespace tessarindle::platform::fs
