#include "commands/zip_expansion.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "commands/entry_writer.hpp"
#include "commands/expansion_workers.hpp"
#include "log.hpp"
#include "platform/fs/file_io.hpp"

namespace tessarindle::commands::upload {
namespace {

namespace fs = platform::fs;
namespace zip = platform::zip;

constexpr std::size_t kNone = SIZE_MAX;

// What writing one file costs beside its compressed content, in the same
// measure as the runs of expansion_workers.hpp.
constexpr std::uint64_t kEntryCost = 16 << 10;

bool is_support_file_name(std::string_view step) {
  return step == "desktop.ini" || step == ".DS_Store" || step == "Thumbs.db" || step == "__MACOSX" ||
         step.starts_with("._");
}

// False when the file system would refuse the name: a step longer than it
// allows, or a returned path too long to open.
bool fits_the_file_system(const std::string& returned_path, const std::vector<std::string>& steps,
                          std::size_t name_max) {
  if (returned_path.size() >= PATH_MAX) return false;
  return std::ranges::none_of(steps, [&](const std::string& step) { return step.size() > name_max; });
}

// The longest name the file system under `folder` takes.
std::size_t longest_name(const std::string& folder) {
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

enum class Fate { unsafe, folder, support_file, file };

struct Planned {
  Fate fate = Fate::unsafe;
  std::vector<std::string> steps;
  std::string path;  // the returned path
  // A file's: where it lands below the folder, and the folders its steps
  // make on the way (see landing).
  std::string place;
  std::vector<std::string> folders;
  // A file whose place an entry listed later in the directory writes: its
  // folders are made and its content is read, and checked, but not written.
  std::size_t superseded_by = kNone;
};

struct Plan {
  std::vector<Planned> entries;
  // The entry where a bound stops the expansion, and the error it gives.
  std::size_t stopped_at = kNone;
  std::optional<AppError> stop;
};

// Where a file's steps lead, "." and ".." worked out as the system works
// them out once each step before the last is a folder, which writing the
// file makes sure of: the folders made on the way (each resolved) into
// `folders`, and the place of the file.
std::string landing(const std::vector<std::string>& steps, std::vector<std::string>& folders) {
  std::vector<std::string_view> at;
  const auto joined = [&] {
    std::string path;
    for (const auto step : at) (path += '/') += step;
    return path;
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == "..") {
      if (!at.empty()) at.pop_back();
    } else if (!steps[i].empty() && steps[i] != ".") {
      at.emplace_back(steps[i]);
      if (i + 1 < steps.size()) folders.push_back(joined());
    }
  }
  return joined();
}

Plan plan_entries(const std::vector<zip::Entry>& entries, const std::string& folder_path,
                  const std::string& archive_path, WriteBudget& budget) {
  const std::size_t name_max = longest_name(folder_path);
  Plan plan;
  for (const zip::Entry& e : entries) {
    Planned& p = plan.entries.emplace_back();
    if (e.relative_path) p.steps = *e.relative_path;
    // The path as stored, with "/" for each separator.
    p.path = folder_path;
    for (const auto& step : p.steps) (p.path += '/') += step;
    if (!e.relative_path || !fits_the_file_system(p.path, p.steps, name_max)) {
      p.fate = Fate::unsafe;
    } else if (e.is_directory) {
      p.fate = Fate::folder;
    } else if (std::ranges::any_of(p.steps, is_support_file_name)) {
      p.fate = Fate::support_file;
    } else {
      p.fate = Fate::file;
      p.place = landing(p.steps, p.folders);
      if (plan.stop = budget.charge(bytes_written(e.size), archive_path); plan.stop) {
        plan.stopped_at = plan.entries.size() - 1;
        break;
      }
    }
  }
  // Of the files written at one place, the one listed last in the directory
  // is the one left there.
  std::unordered_map<std::string_view, std::size_t> last_at_place;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    if (plan.entries[i].fate != Fate::file || i == plan.stopped_at) continue;
    auto [at, added] = last_at_place.try_emplace(plan.entries[i].place, i);
    if (!added && entries[i].listed_at > entries[at->second].listed_at) at->second = i;
  }
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    if (plan.entries[i].fate != Fate::file || i == plan.stopped_at) continue;
    const std::size_t last = last_at_place.at(plan.entries[i].place);
    if (last != i) plan.entries[i].superseded_by = last;
  }
  return plan;
}

// True when the files are written the same in any order: none where an
// entry, written or replaced, makes a folder (the plan leaves one file at
// each place).
bool order_free(const Plan& plan) {
  std::unordered_set<std::string_view> folders;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const Planned& p = plan.entries[i];
    if (p.fate == Fate::file && i != plan.stopped_at) folders.insert(p.folders.begin(), p.folders.end());
  }
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const Planned& p = plan.entries[i];
    if (p.fate == Fate::file && i != plan.stopped_at && p.superseded_by == kNone && folders.contains(p.place)) {
      return false;
    }
  }
  return true;
}

struct Run {
  std::size_t begin;
  std::size_t end;  // past the last entry; entries().size() + 1 for the run that also meets the archive's end
};

// Runs of consecutive entries up to where the expansion ends: past the last
// entry (the reader is asked once more there, since libarchive may list one
// more) or at the entry a bound stops.
std::vector<Run> runs(const Plan& plan, const std::vector<zip::Entry>& entries, std::uint64_t run_bytes) {
  const std::size_t end = plan.stopped_at == kNone ? entries.size() + 1 : plan.stopped_at + 1;
  std::vector<Run> out;
  std::size_t begin = 0;
  std::uint64_t cost = 0;
  for (std::size_t i = 0; i + 1 < end; ++i) {
    if (plan.entries[i].fate == Fate::file) cost += entries[i].compressed_size + kEntryCost;
    if (cost >= run_bytes) {
      out.push_back({begin, i + 1});
      begin = i + 1;
      cost = 0;
    }
  }
  out.push_back({begin, end});
  return out;
}

// What the workers found, shared between them.
class Progress {
 public:
  Progress(std::size_t entries, std::size_t stopped_at) : stop_at_(stopped_at), refused_(entries) {}

  // No entry after this one is written; the workers' reading stops there.
  std::size_t stop_at() const { return stop_at_.load(std::memory_order_relaxed); }
  std::size_t take_run() { return next_run_.fetch_add(1, std::memory_order_relaxed); }

  // A failure at `index`: the header (an error text) or the write (an I/O error).
  void fail(std::size_t index, std::variant<std::string, std::error_code> failure) {
    std::lock_guard lock(mutex_);
    if (index >= failed_at_) return;
    failed_at_ = index;
    failure_ = std::move(failure);
    lower_stop(index);
  }
  // The reader found no entry at `index`: the archive ends there.
  void end(std::size_t index) {
    std::lock_guard lock(mutex_);
    ended_at_ = std::min(ended_at_, index);
    lower_stop(index);
  }
  // The file system refused the name of the entry at `index`.
  void refuse(std::size_t index) { refused_[index] = 1; }

  // Once the workers are done:
  std::size_t failed_at() const { return failed_at_; }
  const std::variant<std::string, std::error_code>& failure() const { return failure_; }
  std::size_t ended_at() const { return ended_at_; }
  bool refused(std::size_t index) const { return refused_[index] != 0; }

 private:
  void lower_stop(std::size_t index) {
    std::size_t now = stop_at_.load(std::memory_order_relaxed);
    while (index < now && !stop_at_.compare_exchange_weak(now, index, std::memory_order_relaxed)) {
    }
  }

  std::atomic<std::size_t> stop_at_;
  std::atomic<std::size_t> next_run_{0};
  std::mutex mutex_;
  std::size_t failed_at_ = kNone;
  std::variant<std::string, std::error_code> failure_;
  std::size_t ended_at_ = kNone;
  std::vector<unsigned char> refused_;  // each entry's own written by one worker only
};

// One worker: takes runs in order and writes their files, passing over the
// entries between them.
void work(zip::Archive& reader, const Plan& plan, const std::vector<Run>& all_runs, const fs::Folder& folder,
          Progress& progress) {
  std::size_t at = 0;  // the index of the entry next() moves to
  for (std::size_t r = progress.take_run(); r < all_runs.size(); r = progress.take_run()) {
    const Run run = all_runs[r];
    if (run.begin > progress.stop_at()) return;
    for (; at < run.end; ++at) {
      if (at > progress.stop_at()) return;
      auto moved = reader.next();
      if (!moved) return progress.fail(at, moved.error());
      if (!*moved) return progress.end(at);
      if (at < run.begin || at == plan.stopped_at || plan.entries[at].fate != Fate::file) continue;
      const std::size_t index = at;
      const auto stopped = [&] { return index > progress.stop_at(); };
      const std::uint64_t size = reader.entries()[index].size;
      const auto& steps = plan.entries[index].steps;
      auto done = plan.entries[index].superseded_by != kNone ? read_entry(reader, folder, steps, size, stopped)
                                                             : write_entry(reader, folder, steps, size, stopped);
      if (done) continue;
      if (done.error() == std::errc::operation_canceled) return;
      if (done.error() != std::errc::filename_too_long) return progress.fail(index, done.error());
      progress.refuse(index);
    }
  }
}

// Readers for the further workers, each on the archive file opened anew
// through its descriptor; fewer when the file cannot be opened again.
std::vector<std::pair<fs::FileDescriptor, zip::Archive>> further_readers(const zip::Archive& archive, int archive_fd,
                                                                        std::size_t count) {
  std::vector<std::pair<fs::FileDescriptor, zip::Archive>> out;
  const std::string again = "/proc/self/fd/" + std::to_string(archive_fd);
  while (out.size() < count) {
    auto fd = fs::open_for_reading(again);
    if (!fd) break;
    auto reader = archive.reopen(fd->get());
    if (!reader) break;
    out.emplace_back(std::move(*fd), std::move(*reader));
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> expand_entries(zip::Archive& archive, int archive_fd, const fs::Folder& folder,
                                                const std::string& folder_path, const std::string& archive_path,
                                                WriteBudget budget) {
  const std::vector<zip::Entry>& entries = archive.entries();
  const Plan plan = plan_entries(entries, folder_path, archive_path, budget);
  const ExpansionWorkers setting = expansion_workers();
  const std::vector<Run> all_runs = runs(plan, entries, setting.run_bytes);
  Progress progress(entries.size(), plan.stopped_at);
  {
    const std::size_t workers = order_free(plan) ? std::min(setting.count, all_runs.size()) : 1;
    auto readers = further_readers(archive, archive_fd, workers - 1);
    std::vector<std::jthread> threads;
    for (auto& reader : readers) {
      threads.emplace_back([&, own = &reader.second] { work(*own, plan, all_runs, folder, progress); });
    }
    work(archive, plan, all_runs, folder, progress);
  }

  // The log lines and the result in the directory's order, up to the entry
  // where the reading stopped: an entry the reader never reached is passed
  // over, and one that libarchive does not list is none.
  std::vector<std::size_t> listed(entries.size());
  std::iota(listed.begin(), listed.end(), std::size_t{0});
  std::ranges::sort(listed, {}, [&](std::size_t i) { return entries[i].listed_at; });
  const std::size_t reached = std::min(progress.failed_at(), plan.stopped_at);
  const auto header_failure = [&] {
    return std::unexpected(
        AppError::file("Couldn't read ZIP entry: " + std::get<std::string>(progress.failure()), archive_path));
  };
  const bool failed_on_header = std::holds_alternative<std::string>(progress.failure());
  std::vector<std::string> written;
  for (const std::size_t i : listed) {
    if (i >= progress.ended_at() || i > reached) continue;
    const bool failed = i == progress.failed_at();
    if (failed && failed_on_header) return header_failure();
    const Planned& p = plan.entries[i];
    const std::size_t file = p.superseded_by != kNone ? p.superseded_by : i;
    switch (p.fate) {
      case Fate::unsafe:
        log::warn("zip_entry_skipped_unsafe_path", {{"entry", entries[i].stored_name}});
        break;
      case Fate::folder:
        break;
      case Fate::support_file:
        log::info("zip_entry_skipped_support_file", {{"entry", entries[i].stored_name}});
        break;
      case Fate::file:
        if (i == plan.stopped_at) return std::unexpected(*plan.stop);
        if (failed) return std::unexpected(app_error_from_io_error(std::get<std::error_code>(progress.failure())));
        if (progress.refused(i) || progress.refused(file)) {
          log::warn("zip_entry_skipped_unsafe_path", {{"entry", entries[i].stored_name}});
        } else {
          written.push_back(p.path);
        }
        break;
    }
  }
  // libarchive listed an entry past the directory's last.
  if (progress.failed_at() == entries.size() && progress.ended_at() > entries.size() && failed_on_header) {
    return header_failure();
  }
  return written;
}

}  // namespace tessarindle::commands::upload
