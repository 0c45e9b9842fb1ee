// The folder under the temporary folder that holds every expansion, private
// to the user: "tessarindle-uploads".
#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs/folder.hpp"

namespace tessarindle::commands::upload {

inline constexpr std::string_view kUploadsFolder = "tessarindle-uploads";
inline constexpr mode_t kPrivateFolderMode = 0700;

// The uploads folder in the temporary folder `temp`, made private (with
// `temp` when missing). One that another user owns, or that others may
// write to, is refused (EACCES): they could swap what is inside it before it
// is uploaded.
std::expected<platform::fs::Folder, std::error_code> open_uploads_folder(const std::string& temp);

}  // namespace tessarindle::commands::upload
