/*
 * Writes one zip entry's content to its file below an expansion folder, or reads it with the same
 * checks without writing. ParentFolder walks every step but the last, making missing folders with
 * owner-only mode. write_entry then creates the file with owner-only mode and streams the content
 * into it through copy_content; read_entry does the same walk but passes no file. copy_content
 * holds the content to its declared size, reads an entry over the upload limit only one byte past
 * that limit, and asks the caller's stop check before each block.
 */
#include "commands/entry_writer.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "platform/fs/file_io.hpp"
#include "services/file_check.hpp"

namespace tessarindle::commands::upload {
namespace {

namespace fs = platform::fs;
using services::file_check::kMaxUploadBytes;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Copies the content into `out`; with no `out`, reads it with the same checks.
std::expected<void, std::error_code> copy_content(platform::zip::Archive& archive, std::optional<int> out,
                                                  std::uint64_t size, const std::function<bool()>& stopped) {
  // Example: with a limit of L and a declared size of L+10, most is L+1, so reading stops once
  // more than L bytes have come and nothing is written; content ending sooner is EIO.
  const bool written = size <= kMaxUploadBytes;
  const std::uint64_t most = written ? size : kMaxUploadBytes + 1;
  const auto damaged = std::unexpected(std::make_error_code(std::errc::io_error));
  std::uint64_t read = 0;
  for (;;) {
    if (stopped()) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    auto block = archive.read();
    if (!block) return std::unexpected(block.error());
    // An empty block ends the content: it succeeds only for a written entry whose bytes add up
    // exactly to its declared size, so 90 bytes declared as 100 is EIO.
    if (block->empty()) return written && read == size ? std::expected<void, std::error_code>() : damaged;
    // A written entry giving more than declared is damaged: 90 bytes read of 100, then a block of
    // 20, exceeds the 10 left.
    if (block->size() > most - read) {
      if (written) return damaged;
      break;
    }
    read += block->size();
    if (!written) {
      if (read > kMaxUploadBytes) break;
    } else if (out) {
      // Only write_entry has a file here; read_entry checks the content without storing it.
      if (auto done = fs::write_all(*out, *block); !done) return done;
    }
  }
  // For an oversized entry this gives the file its declared size with no data written; for a
  // written one the size matches what was written.
  if (out && ::ftruncate(*out, static_cast<off_t>(size)) != 0) return std::unexpected(fs::last_error());
  return {};
}

// The folder that holds the last of `steps` below `folder`, made along the
// way with the missing folders; "." and empty steps stay where they are and
// ".." goes back up (the steps never climb above `folder`).
class ParentFolder {
 public:
  static std::expected<ParentFolder, std::error_code> open(const fs::Folder& folder,
                                                           const std::vector<std::string>& steps) {
    ParentFolder out(folder);
    // The last step is the file's own name, so it is not walked; steps must hold at least one item
    // since callers take steps.back().
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      if (steps[i].empty() || steps[i] == ".") continue;
      auto next = out.get().open_or_create(steps[i], kFolderMode);
      if (!next) return std::unexpected(next.error());
      // Each opened folder replaces the previous one and is the base for the next step; top_ is a
      // reference, so the starting folder must outlive this object.
      out.below_.emplace(std::move(*next));
    }
    return out;
  }
  // With no folder step taken, the starting folder itself.
  const fs::Folder& get() const { return below_ ? *below_ : top_; }

 private:
  explicit ParentFolder(const fs::Folder& top) : top_(top) {}
  const fs::Folder& top_;
  std::optional<fs::Folder> below_;
};

}  // namespace

// An oversized entry's file is sparse, so it counts zero bytes on disk.
std::uint64_t bytes_written(std::uint64_t size) { return size <= kMaxUploadBytes ? size : 0; }

std::expected<void, std::error_code> write_entry(platform::zip::Archive& archive, const fs::Folder& folder,
                                                 const std::vector<std::string>& steps, std::uint64_t size,
                                                 const std::function<bool()>& stopped) {
  auto parent = ParentFolder::open(folder, steps);
  if (!parent) return std::unexpected(parent.error());
  auto file = parent->get().create_file(steps.back(), kFileMode);
  if (!file) return std::unexpected(file.error());
  if (auto copied = copy_content(archive, file->get(), size, stopped); !copied) return copied;
  // A failure on closing fails the whole write even after all content was copied.
  if (auto error = file->close()) return std::unexpected(error);
  return {};
}

std::expected<void, std::error_code> read_entry(platform::zip::Archive& archive, const fs::Folder& folder,
                                                const std::vector<std::string>& steps, std::uint64_t size,
                                                const std::function<bool()>& stopped) {
  auto parent = ParentFolder::open(folder, steps);
  if (!parent) return std::unexpected(parent.error());
  // What creating a file there gives: "." and ".." name a folder.
  if (steps.back() == "." || steps.back() == "..") {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  // No file is given, so the content is only counted and checked, failing just as write_entry
  // would on a damaged or stopped entry.
  return copy_content(archive, std::nullopt, size, stopped);
}

}  // namespace tessarindle::commands::upload
