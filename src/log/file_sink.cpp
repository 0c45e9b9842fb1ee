#include "log/file_sink.hpp"

#include <cstddef>
#include <span>
#include <system_error>

#include "platform/fs/file_io.hpp"
#include "platform/fs/private_file.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::log {

namespace env = platform::env;

void FileSink::write_all(std::string_view lines) {
  // A failed write loses the lines without notice: there is nowhere to tell.
  static_cast<void>(platform::fs::write_all(file_.get(), std::as_bytes(std::span(lines))));
}

std::filesystem::path log_folder() {
  if (auto home = env::get("HOME")) {
    return std::filesystem::path(*home) / "Library" / "Logs" / "Tessarindle";
  }
  return std::filesystem::path(env::temp_dir()) / "Tessarindle";
}

std::expected<std::unique_ptr<LineSink>, std::string> open_log_file(const std::filesystem::path& folder) {
  // The log holds e-mail addresses and server answers: the folders made for
  // it and the file are the user's alone. What exists keeps its mode.
  static_cast<void>(platform::fs::create_private_folders(folder));
  const std::filesystem::path file = folder / "tessarindle.log";
  auto opened = platform::fs::open_for_append(file, 0600);
  if (!opened) return std::unexpected("cannot open " + file.string() + ": " + opened.error().message());
  return std::make_unique<FileSink>(std::move(*opened));
}

}  // namespace tessarindle::log
