// Zip expansion on archives made by real tools (Info-ZIP, 7-Zip, bsdtar,
// python3's zipfile) and by a small writer of our own for what no tool on
// this machine writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commands/expansion_bounds.hpp"
#include "commands/expansion_workers.hpp"
#include "commands/expansions_hold.hpp"
#include "commands/upload_paths.hpp"
#include "log_capture.hpp"
#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"
#include "platform/zip/entry_path.hpp"
#include "services/file_check.hpp"
#include "temp_folder.hpp"

namespace tessarindle::commands::upload {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// The time the fixture's clock_ gives every test, so an expansion folder's name is known ahead:
// folder("b") ends in "b-1700000000123".
constexpr std::int64_t kMillis = 1'700'000'000'123;
// Messages of file errors the expansion returns; tests build the expected error with file_error
// and compare both sides through shown.
constexpr const char* kNotFound = "File not found. It may have been moved or deleted.";
constexpr const char* kCouldNotRead = "Couldn't read this file.";
constexpr const char* kNoPermission = "Can't read this file. Check its permissions.";
// The bytes put in place of an invalid byte when a name flagged as UTF-8 is written under its text
// form.
constexpr const char* kReplacement = "\xef\xbf\xbd";

// ---------------------------------------------------------------------------
// A zip writer for stored bytes: each entry's data is written as given, under
// the method and flags given, so it can hold names and methods no tool makes.

std::uint32_t crc32(std::string_view data) {
  // CRC-32 as zip and xz store it: start with every bit set, fold in each byte, invert at the end;
  // it also ties a Unicode Path field to its stored name.
  std::uint32_t crc = 0xffffffff;
  for (const unsigned char byte : data) {
    crc ^= byte;
    // Eight shifts per byte; 0u - (crc & 1) is all ones when the bit shifted out is 1 and zero
    // otherwise, so the polynomial is XORed in only then.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

struct RawEntry {
  std::string name = {};
  std::string content = {};                 // what the entry decompresses to
  std::optional<std::string> encoded = {};  // the stored bytes; the content when absent
  // Written as is into both headers, so a test can name methods the expansion refuses.
  std::uint16_t method = 0;
  // Written as is; tests set 1, which the expansion reads as encryption, and 0x800, which marks
  // the name as UTF-8.
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> crc = {};  // the content's CRC when absent
  bool zip64_offset = false;              // the directory gives the offset in a Zip64 extra field
  std::uint32_t mode = 0100644;           // 0120644 for a symbolic link
  // Written after the name in both headers; in the directory a Zip64 offset field follows it when
  // zip64_offset is set.
  std::string extra = {};                 // the extra field, in the local header and the directory
};

// A directory order that lists `count` entries last to first.
std::vector<std::size_t> last_to_first(std::size_t count) {
  std::vector<std::size_t> order(count);
  // Filling through reverse iterators puts 0 last: last_to_first(3) gives {2, 1, 0}.
  std::iota(order.rbegin(), order.rend(), std::size_t{0});
  return order;
}

// Appends the low `bytes` bytes of value, least significant first, dropping the rest: le(out,
// 0x0201, 2) appends 0x01 then 0x02.
void le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The directory lists entries[directory_order[0]] first, and so on; with no
// order given, the entries in the order of the file.
std::string build_zip(const std::vector<RawEntry>& entries, const std::vector<std::size_t>& directory_order = {}) {
  // Local headers and data go into out in the entries' order, while each directory record is kept
  // aside with its local header's offset, so the directory can list them in any order after all
  // the data.
  std::string out;
  std::vector<std::string> records;
  for (const auto& e : entries) {
    // The compressed size is taken from these stored bytes, the uncompressed size and the CRC from
    // content, so a test can make the two disagree.
    const std::string& data = e.encoded ? *e.encoded : e.content;
    const std::uint32_t crc = e.crc.value_or(crc32(e.content));
    const auto offset = out.size();
    // The fields from version needed to the extra field's length, shared by the local header and
    // the directory record; only extra_size differs between the two.
    auto common = [&](std::string& to, std::size_t extra_size) {
      le(to, 20, 2);  // version needed
      le(to, e.flags, 2);
      le(to, e.method, 2);
      le(to, 0, 2);       // time
      le(to, 0x0021, 2);  // date: 1980-01-01
      le(to, crc, 4);
      le(to, data.size(), 4);
      le(to, e.content.size(), 4);
      le(to, e.name.size(), 2);
      le(to, extra_size, 2);
    };
    le(out, 0x04034b50, 4);
    common(out, e.extra.size());
    out += e.name;
    out += e.extra;
    out += data;
    std::string& record = records.emplace_back();
    le(record, 0x02014b50, 4);
    le(record, 3 << 8 | 20, 2);  // made by: Unix
    // The directory's extra length also counts the 12 bytes of the Zip64 field appended after the
    // name and extra.
    common(record, e.extra.size() + (e.zip64_offset ? 12 : 0));
    le(record, 0, 2);  // comment length
    le(record, 0, 2);  // disk
    le(record, 0, 2);  // internal attributes
    // The mode goes in the high 16 bits of the external attributes, beside the Unix made-by value
    // above.
    le(record, std::uint64_t{e.mode} << 16, 4);
    // With zip64_offset the 32-bit offset is all ones, which sends the reader to the Zip64 field
    // for the real one.
    le(record, e.zip64_offset ? 0xffffffff : offset, 4);
    record += e.name;
    record += e.extra;
    if (e.zip64_offset) {
      // The Zip64 field: its header, a data size of 8, then the local header's offset as eight
      // bytes.
      le(record, 0x0001, 2);
      le(record, 8, 2);
      le(record, offset, 8);
    }
  }
  std::string directory;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Position i of the directory takes record directory_order[i]; a given order must hold one
    // index per entry.
    directory += records[directory_order.empty() ? i : directory_order[i]];
  }
  // The end record follows the directory: signature, two zero disk numbers in four bytes, the
  // entry count for this disk and in all, the directory's size and offset, and an empty comment.
  const auto directory_offset = out.size();
  out += directory;
  le(out, 0x06054b50, 4);
  le(out, 0, 4);
  le(out, entries.size(), 2);
  le(out, entries.size(), 2);
  le(out, directory.size(), 4);
  le(out, directory_offset, 4);
  le(out, 0, 2);
  return out;
}

// ---------------------------------------------------------------------------
// An xz stream framed by hand around LZMA2 data that xz made, so that a block
// header can declare what no encoder writes.

struct XzBlock {
  std::string content = {};       // what the block decompresses to
  unsigned char dictionary = 16;  // the properties byte of its LZMA2 filter (16: 1 MiB)
  bool x86 = false;               // x86 branch conversion ahead of LZMA2
  bool sizes = false;             // its header declares its sizes
  bool listed = true;             // the index lists it
};

// A variable-length integer of the xz format.
void xz_number(std::string& out, std::uint64_t value) {
  // Seven bits per byte, low bits first, the top bit set on every byte but the last: 300 becomes
  // 0xAC 0x02.
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>((value & 0x7f) | 0x80));
  out.push_back(static_cast<char>(value));
}

// Appends zeros up to the next multiple of four: a size of 5 gets three, and a size of 8 none,
// since the outer % 4 turns 4 into 0.
void pad_to_four(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

// A figure of /proc/self/status in bytes: "VmSize" (the virtual memory now)
// or "VmPeak" (its peak so far).
std::uint64_t memory_figure(const std::string& name) {
  // A line reads like "VmSize:   12345 kB"; stoull skips the spaces and stops at the unit, and
  // times 1024 gives bytes; 0 when no line matches.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// ---------------------------------------------------------------------------

// A result as readable text, for comparisons that print well.
std::string shown(const Result<Paths>& result) {
  // An error shows as its type name, message and path, a success as "paths:" with one path per
  // line, so an empty list shows just "paths:" and a mismatch prints both sides whole.
  if (!result) {
    const AppError& e = result.error();
    return std::string(e.type_name()) + " \"" + e.message() + "\" path=\"" + e.path() + "\"";
  }
  std::string out = "paths:";
  for (const auto& path : *result) out += "\n" + path;
  return out;
}

// The expected form of a file error with this message and path, for comparison through shown.
Result<Paths> file_error(const std::string& message, const std::string& path) {
  return std::unexpected(AppError::file(message, path));
}

// The single quotes make the shell take the path as one word, spaces included.
std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Text that compresses the way documents do.
std::string document_text(std::size_t bytes) {
  static const char* const words[] = {"memory", "graph",   "upload", "the",     "report", "quarterly", "and",
                                      "of",     "figures", "notes",  "meeting", "draft",  "a",         "plan"};
  std::string out;
  // A fixed seed makes every run produce the same text; each linear congruential step's upper bits
  // pick a word, and about one step in eleven ends a sentence.
  std::uint32_t state = 12345;
  while (out.size() < bytes) {
    state = state * 1103515245 + 12345;
    out += words[(state >> 16) % std::size(words)];
    out += (state >> 8) % 11 == 0 ? ".\n" : " ";
  }
  // The last word is cut so the text has exactly `bytes` bytes.
  out.resize(bytes);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Parent folders are made first; the stream is a temporary, so it is flushed and closed at the
  // end of the statement.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every expansion test runs with one worker and with eight workers that take
// one file each, so that they expect the same of both.
struct WorkerSetting {
  const char* name;
  ExpansionWorkers workers;
};
// gtest prints a parameter through this, so failures name OneWorker or EightWorkers.
void PrintTo(const WorkerSetting& setting, std::ostream* out) { *out << setting.name; }
const WorkerSetting kOneWorker{"OneWorker", {.count = 1}};
const WorkerSetting kEightWorkers{"EightWorkers", {.count = 8, .run_bytes = 1}};

class ZipArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR points at temp_, so the uploads folder is made there; work_ holds the archives and
    // their sources.
    temp_ = root_ / "tmp";
    work_ = root_ / "work";
    fs::create_directories(temp_);
    fs::create_directories(work_);
    env_.emplace(platform::env::Override::Values{{"TMPDIR", temp_.string()}});
  }
  void TearDown() override {
    // The TMPDIR override ends here, in TearDown, rather than with the fixture's other members.
    env_.reset();
  }

  // An ASSERT inside this helper returns only from run, so a failed command marks the test failed
  // while the caller goes on.
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  // A folder under the work folder holding `files` (name to content).
  fs::path tree(const std::string& name, const std::map<std::string, std::string>& files) {
    const fs::path dir = work_ / name;
    // Names may hold slashes; write_file makes the folders between.
    for (const auto& [file, content] : files) write_file(dir / file, content);
    return dir;
  }

  // Info-ZIP's zip run in `dir` on `files`, with `options`.
  fs::path info_zip(const std::string& archive, const fs::path& dir, const std::string& files,
                    const std::string& options = "") {
    const fs::path out = work_ / archive;
    // `files` goes unquoted, so the shell splits it into names; the options come before the
    // archive's name.
    run("cd " + shell_quoted(dir) + " && zip -q " + options + " " + shell_quoted(out) + " " + files);
    return out;
  }

  fs::path seven_zip(const std::string& archive, const fs::path& dir, const std::string& files,
                     const std::string& method) {
    const fs::path out = work_ / archive;
    // -mm picks the method by name, and 7z's listing goes to /dev/null.
    run("cd " + shell_quoted(dir) + " && 7z a -tzip -mm=" + method + " " + shell_quoted(out) + " " + files +
        " >/dev/null");
    return out;
  }

  // python3's zipfile (Deflate) writing `entries` (name, content) in order.
  fs::path python_zip(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Each byte becomes a \xNN escape in a Python bytes literal, so names and contents of any
    // bytes, NUL included, reach zipfile unchanged.
    auto literal = [](const std::string& bytes) {
      std::string out = "b'";
      char hex[5];
      for (const unsigned char c : bytes) {
        // hex holds the four characters of one escape and the NUL snprintf adds.
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
      return out + "'";
    };
    std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
    for (const auto& [name, content] : entries) {
      // The name is decoded from UTF-8 in Python before writestr takes it, so entry names must be
      // valid UTF-8.
      script += "    z.writestr(" + literal(name) + ".decode(), " + literal(content) + ")\n";
    }
    // pass keeps the with block valid when entries is empty, as the empty archive needs.
    script += "    pass\n";
    const fs::path py = work_ / (archive + ".py");
    write_file(py, script);
    const fs::path out = work_ / archive;
    // -W ignore keeps warnings, such as zipfile's for a repeated name, off the output; the
    // archive's path arrives as sys.argv[1].
    run("python3 -W ignore " + shell_quoted(py) + " " + shell_quoted(out));
    return out;
  }

  fs::path hand_zip(const std::string& archive, const std::vector<RawEntry>& entries,
                    const std::vector<std::size_t>& directory_order = {}) {
    const fs::path out = work_ / archive;
    write_file(out, build_zip(entries, directory_order));
    return out;
  }

  // The bytes `tool` (xz or zstd, with its options) makes of `content`.
  std::string compress_with(const std::string& tool, const std::string& content) {
    // The counter gives each call its own input and output files, so no compression overwrites
    // another's bytes.
    const fs::path in = work_ / ("input-" + std::to_string(++compressions_));
    write_file(in, content);
    // -c sends the result to standard output, redirected to a file beside the input; -q quiets the
    // tool.
    run(tool + " -q -c " + shell_quoted(in) + " > " + shell_quoted(in.string() + ".out"));
    return read_file(in.string() + ".out");
  }
  int compressions_ = 0;

  // An xz stream of `blocks` with CRC32 checks, their data made by xz.
  std::string xz_stream(const std::vector<XzBlock>& blocks) {
    // Stream flags asking for a CRC32 check on each block; the same two bytes are repeated in the
    // footer.
    const std::string flags("\x00\x01", 2);
    // The stream header: the magic bytes, the flags and the CRC32 of the flags.
    std::string out = std::string("\xfd" "7zXZ\0", 6) + flags;
    le(out, crc32(flags), 4);
    std::string records;
    std::size_t listed = 0;
    for (const XzBlock& b : blocks) {
      // Raw LZMA2 data at preset 0, with the x86 filter ahead when asked; the block header around
      // it is written by hand below.
      std::string data =
          compress_with(std::string("xz --format=raw ") + (b.x86 ? "--x86 " : "") + "--lzma2=preset=0", b.content);
      // The header's first byte holds its size, known only once the header is padded.
      std::string header(1, '\0');  // its size, set below
      // The block flags: the filter count less one in the low bits (two filters with x86, one
      // otherwise), plus the bits saying both sizes follow when sizes is set.
      header.push_back(static_cast<char>((b.x86 ? 1 : 0) | (b.sizes ? 0xc0 : 0)));
      if (b.sizes) {
        xz_number(header, data.size());
        xz_number(header, b.content.size());
      }
      if (b.x86) header += std::string("\x04\x00", 2);
      header += "\x21\x01";
      // The LZMA2 filter comes last with one properties byte, the dictionary value as given, so a
      // header can declare a dictionary the data never needed.
      header.push_back(static_cast<char>(b.dictionary));
      pad_to_four(header);
      // The size byte counts four-byte units without the CRC: a 12-byte header before its CRC
      // stores 3, read back as (3 + 1) * 4 = 16 bytes.
      header[0] = static_cast<char>(header.size() / 4);
      le(header, crc32(header), 4);
      // An index record holds the block's unpadded size (header, data, four-byte check) and its
      // uncompressed size; an unlisted block is left out of the records and the count alike.
      if (b.listed) {
        xz_number(records, header.size() + data.size() + 4);
        xz_number(records, b.content.size());
        ++listed;
      }
      // Block data is padded to four bytes, then the check follows: the CRC32 of what the block
      // decompresses to.
      pad_to_four(data);
      out += header + data;
      le(out, crc32(b.content), 4);
    }
    // The index: a zero indicator byte, the record count and the records, padded, then its own
    // CRC32.
    std::string index(1, '\0');
    xz_number(index, listed);
    index += records;
    pad_to_four(index);
    le(index, crc32(index), 4);
    std::string footer;
    // The backward size counts the index's four-byte units less one, so a 12-byte index stores 2.
    le(footer, index.size() / 4 - 1, 4);
    footer += flags;
    out += index;
    // The footer's CRC32 covers the backward size and the flags and is written ahead of them; "YZ"
    // closes the stream.
    le(out, crc32(footer), 4);
    return out + footer + "YZ";
  }

  fs::path uploads() const { return temp_ / "tessarindle-uploads"; }
  std::string folder(const std::string& stem) const {
    // Where an expansion of an archive with this stem lands under the fixed clock, such as
    // TMP/tessarindle-uploads/b-1700000000123 for b.
    return (uploads() / (stem + "-" + std::to_string(kMillis))).string();
  }

  test_support::TempFolder root_{"zip-expansion"};
  fs::path temp_, work_;
  std::optional<platform::env::Override> env_;
  // Every reading of the clock gives kMillis.
  platform::clock::Override clock_{[] { return platform::clock::TimePoint(std::chrono::milliseconds(kMillis)); }};
  test_support::LogCapture log_;

  // What expanding `archive` with `workers` gives, the temporary folder's
  // path replaced by "TMP": the result, the log lines and every file made.
  struct Expansion {
    std::string result;
    Paths log;
    std::map<std::string, std::string> files;
    // Defaulted equality compares the result, the log and the files together, so one comparison
    // covers all three.
    bool operator==(const Expansion&) const = default;
  };
  Expansion expand_with(const ExpansionWorkers& workers, const fs::path& archive) {
    // Each call expands into a fresh folder, tmp-1, tmp-2 and so on, so two runs of one archive
    // never meet each other's files.
    const fs::path temp = root_ / ("tmp-" + std::to_string(++expansions_));
    fs::create_directories(temp);
    // The TMPDIR and worker overrides and the log capture are locals, so they hold only for this
    // call.
    platform::env::Override env{{"TMPDIR", temp.string()}};
    ExpansionWorkersOverride setting(workers);
    test_support::LogCapture log;
    const auto hidden = [&](std::string text) {
      // Every occurrence of the folder's path becomes TMP, so runs in different folders compare
      // equal.
      for (std::size_t at; (at = text.find(temp.string())) != std::string::npos;) {
        text.replace(at, temp.string().size(), "TMP");
      }
      return text;
    };
    Expansion out;
    out.result = hidden(shown(expand_zip_archive(archive.string())));
    for (const auto& line : log.lines()) out.log.push_back(hidden(line));
    // Every file and folder below the temporary folder by relative path, folders as "(folder)";
    // the map's sorting makes the walk's order irrelevant.
    for (const auto& entry : fs::recursive_directory_iterator(temp)) {
      const std::string name = fs::relative(entry.path(), temp).string();
      out.files[name] = entry.is_regular_file() ? read_file(entry.path()) : "(folder)";
    }
    return out;
  }
  int expansions_ = 0;
};

class ZipExpansion : public ZipArchives, public ::testing::WithParamInterface<WorkerSetting> {
  // Set for the fixture's whole life, so each test in this suite runs under its parameter's worker
  // setting.
  ExpansionWorkersOverride workers_{GetParam().workers};
};

// The name function gives each instance the suffix OneWorker or EightWorkers.
INSTANTIATE_TEST_SUITE_P(Workers, ZipExpansion, ::testing::Values(kOneWorker, kEightWorkers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipEntryPath, SafeRelativePaths) {
  using Steps = std::vector<std::string>;
  // Each name with the steps safe_relative_path splits it into, or nullopt when it refuses it:
  // both slash kinds split, "." and empty steps stay, and a ".." climbing above the start, as in
  // ../evil.txt or a/../../evil.txt, is refused.
  const struct {
    std::string name;
    std::optional<Steps> steps;
  } cases[] = {
      {"a.txt", Steps{"a.txt"}},
      {"dir/sub/a.txt", Steps{"dir", "sub", "a.txt"}},
      {"dir\\sub\\a.txt", Steps{"dir", "sub", "a.txt"}},
      {"mixed/dir\\a.txt", Steps{"mixed", "dir", "a.txt"}},
      {"./a/./b//c.txt", Steps{".", "a", ".", "b", "", "c.txt"}},
      {"a/../b.txt", Steps{"a", "..", "b.txt"}},
      {"a\\b\\..\\..\\c.txt", Steps{"a", "b", "..", "..", "c.txt"}},
      {"dir/", Steps{"dir", ""}},
      {"./", Steps{".", ""}},
      {".\\", Steps{".", ""}},
      {"a/../", Steps{"a", "..", ""}},
      {"1:x.txt", Steps{"1:x.txt"}},
      {"a:b/c:d", std::nullopt},
      {"../evil.txt", std::nullopt},
      {"a/../../evil.txt", std::nullopt},
      {"./../evil.txt", std::nullopt},
      {"a\\..\\..\\evil.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\\\server\\share\\x.txt", std::nullopt},
      {"C:/x.txt", std::nullopt},
      {"c:x.txt", std::nullopt},
      {std::string("nul\0x.txt", 9), std::nullopt},
      {".", std::nullopt},
      {"a/..", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::zip::safe_relative_path(c.name), c.steps) << c.name;

  // A trailing slash of either kind marks a folder entry.
  EXPECT_TRUE(platform::zip::is_directory_name("dir/"));
  EXPECT_TRUE(platform::zip::is_directory_name("dir\\"));
  EXPECT_FALSE(platform::zip::is_directory_name("dir"));
}

TEST_P(ZipExpansion, ArchivesAreReplacedInPlaceByTheirFiles) {
  const fs::path src = tree("b", {{"x.pdf", "pdf bytes"}, {"sub/y.png", "png bytes"}});
  // The archive's name ends in upper-case .ZIP and is still expanded.
  const fs::path archive = info_zip("b.ZIP", src, "x.pdf sub/y.png");
  const std::string out = folder("b");

  // The expanded files take the archive's place in the list; the other paths keep theirs.
  const auto result = expand_upload_paths({"a.pdf", archive.string(), "c.txt"});

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (Paths{"a.pdf", out + "/x.pdf", out + "/sub/y.png", "c.txt"}));
  EXPECT_EQ(read_file(out + "/x.pdf"), "pdf bytes");
  EXPECT_EQ(read_file(out + "/sub/y.png"), "png bytes");
  EXPECT_EQ(log_.lines(),
            (Paths{" INFO zip_extracted archive=\"" + archive.string() + "\" count=2 output=\"" + out + "\"",
                   " INFO upload_paths_expanded count=4"}));
  // The uploads folder is open to its owner alone, and each written file is readable and writable
  // only by its owner.
  EXPECT_EQ(fs::status(uploads()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(out + "/x.pdf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_P(ZipExpansion, OtherPathsPassThroughUnchecked) {
  fs::create_directories(work_ / "folder.zip.d");
  // None of these is expanded: ".zip" and "dir/.zip" have nothing before the extension, the others
  // do not end in .zip, and missing.txt shows that paths are not checked for existing.
  const Paths paths = {"x.zip.bak", (work_ / "folder.zip.d").string(), ".zip", "dir/.zip", "missing.txt", "a.zipx"};

  EXPECT_EQ(expand_upload_paths(paths), paths);
  EXPECT_EQ(expand_upload_paths({}), Paths{});
  EXPECT_EQ(log_.lines(), (Paths{" INFO upload_paths_expanded count=6", " INFO upload_paths_expanded count=0"}));
  // With nothing to expand, no uploads folder is made.
  EXPECT_FALSE(fs::exists(uploads()));
}

TEST_P(ZipExpansion, ReadsEveryCompressionMethod) {
  // 300,000 bytes, so xz's 64 KiB blocks split it into several.
  const std::string document = document_text(300'000);
  const fs::path src = tree("methods", {{"doc.txt", document}, {"small.txt", "small"}});
  // Both entries are method 95, holding what the given xz command makes of them.
  const auto xz_zip = [&](const std::string& stem, const std::string& xz) {
    return hand_zip(stem + ".zip",
                    {{.name = "doc.txt", .content = document, .encoded = compress_with(xz, document), .method = 95},
                     {.name = "small.txt", .content = "small", .encoded = compress_with(xz, "small"), .method = 95}});
  };
  const std::vector<std::pair<std::string, std::function<fs::path()>>> cases = {
      {"infozip-deflate", [&] { return info_zip("infozip-deflate.zip", src, "doc.txt small.txt"); }},
      {"infozip-store", [&] { return info_zip("infozip-store.zip", src, "doc.txt small.txt", "-0"); }},
      {"infozip-bzip2", [&] { return info_zip("infozip-bzip2.zip", src, "doc.txt small.txt", "-Z bzip2"); }},
      {"7z-Deflate", [&] { return seven_zip("7z-Deflate.zip", src, "doc.txt small.txt", "Deflate"); }},
      {"7z-BZip2", [&] { return seven_zip("7z-BZip2.zip", src, "doc.txt small.txt", "BZip2"); }},
      {"7z-LZMA", [&] { return seven_zip("7z-LZMA.zip", src, "doc.txt small.txt", "LZMA"); }},
      {"7z-PPMd", [&] { return seven_zip("7z-PPMd.zip", src, "doc.txt small.txt", "PPMd"); }},
      {"7z-Copy", [&] { return seven_zip("7z-Copy.zip", src, "doc.txt small.txt", "Copy"); }},
      {"7z-XZ", [&] { return seven_zip("7z-XZ.zip", src, "doc.txt small.txt", "XZ"); }},
      // xz's streams in archives of our own; several blocks, with and
      // without their sizes in their headers, and a filter before LZMA2.
      {"xz", [&] { return xz_zip("xz", "xz"); }},
      {"xz-threads", [&] { return xz_zip("xz-threads", "xz -T2 --block-size=64KiB"); }},
      {"xz-blocks", [&] { return xz_zip("xz-blocks", "xz -T1 --block-size=64KiB"); }},
      {"xz-x86", [&] { return xz_zip("xz-x86", "xz --x86 --lzma2=preset=6"); }},
      {"xz-framed",
       [&] {
         // Three blocks by hand, one plain, one declaring its sizes and one behind the x86 filter,
         // whose contents join to the whole document.
         return hand_zip("xz-framed.zip",
                         {{.name = "doc.txt",
                           .content = document,
                           .encoded = xz_stream({{.content = document.substr(0, 100'000)},
                                                 {.content = document.substr(100'000, 100'000), .sizes = true},
                                                 {.content = document.substr(200'000), .x86 = true}}),
                           .method = 95},
                          {.name = "small.txt", .content = "small", .encoded = xz_stream({{"small"}}), .method = 95}});
       }},
      {"zstd",
       [&] {
         return hand_zip(
             "zstd.zip",
             {{.name = "doc.txt", .content = document, .encoded = compress_with("zstd", document), .method = 93},
              {.name = "small.txt", .content = "small", .encoded = compress_with("zstd", "small"), .method = 93}});
       }},
  };
  for (const auto& [stem, make] : cases) {
    // Each case builds its archive only here, inside the loop.
    const auto result = expand_zip_archive(make().string());
    ASSERT_TRUE(result) << stem << ": " << result.error().message();
    EXPECT_EQ(*result, (Paths{folder(stem) + "/doc.txt", folder(stem) + "/small.txt"})) << stem;
    // EXPECT_TRUE on the comparison keeps gtest from printing 300,000 bytes on a mismatch.
    EXPECT_TRUE(read_file(folder(stem) + "/doc.txt") == document) << stem;
    EXPECT_EQ(read_file(folder(stem) + "/small.txt"), "small") << stem;
  }
}

TEST_P(ZipExpansion, FindsEntriesInEveryLayout) {
  const fs::path src = tree("layouts", {{"a.txt", "first"}, {"sub/b.txt", "second"}});
  write_file(work_ / "stub", document_text(3000));  // stands for a self-extracting program
  // -fz makes zip write Zip64 records; the prefixed and adjusted cases both put the 3,000-byte
  // stub ahead of an archive.
  const std::vector<std::pair<std::string, std::function<fs::path()>>> cases = {
      {"zip64", [&] { return info_zip("zip64.zip", src, "a.txt sub/b.txt", "-fz"); }},
      {"prefixed",
       [&] {
         // Offsets inside plain.zip still count from its own start, so the reader has to make up
         // for the stub bytes in front.
         const fs::path plain = info_zip("plain.zip", src, "a.txt sub/b.txt");
         run("cat " + shell_quoted(work_ / "stub") + " " + shell_quoted(plain) + " > " +
             shell_quoted(work_ / "prefixed.zip"));
         return work_ / "prefixed.zip";
       }},
      {"adjusted",
       [&] {
         // zip -A rewrites the offsets to count from the start of the combined file.
         run("cat " + shell_quoted(work_ / "stub") + " " +
             shell_quoted(info_zip("unadjusted.zip", src, "a.txt sub/b.txt")) + " > " +
             shell_quoted(work_ / "adjusted.zip") + " && zip -q -A " + shell_quoted(work_ / "adjusted.zip"));
         return work_ / "adjusted.zip";
       }},
      {"zip64-offsets",
       [&] {
         // The directory gives each entry's offset only in its Zip64 field.
         return hand_zip("zip64-offsets.zip", {{.name = "a.txt", .content = "first", .zip64_offset = true},
                                               {.name = "sub/b.txt", .content = "second", .zip64_offset = true}});
       }},
  };
  for (const auto& [stem, make] : cases) {
    const auto result = expand_zip_archive(make().string());
    EXPECT_EQ(shown(result), shown(Paths{folder(stem) + "/a.txt", folder(stem) + "/sub/b.txt"})) << stem;
    EXPECT_EQ(read_file(folder(stem) + "/a.txt"), "first") << stem;
    EXPECT_EQ(read_file(folder(stem) + "/sub/b.txt"), "second") << stem;
  }
}

TEST_P(ZipExpansion, NamesWrittenOnOtherSystems) {
  // Names as other systems store them: backslashes as separators, names climbing out or starting
  // at a root or a drive, same.txt twice, and a UTF-8 name.
  const fs::path archive = python_zip("names.zip", {{"dir\\sub\\w.txt", "w"},
                                                    {"../evil.txt", "e"},
                                                    {"/abs.txt", "a"},
                                                    {"C:/x.txt", "c"},
                                                    {"same.txt", "first"},
                                                    {"caf\xc3\xa9.txt", "utf-8 name"},
                                                    {"same.txt", "second"}});
  const std::string out = folder("names");

  const auto result = expand_zip_archive(archive.string());

  ASSERT_TRUE(result) << result.error().message();
  // Each kept entry is listed, same.txt twice, and the file holds the later one's content.
  EXPECT_EQ(*result, (Paths{out + "/dir/sub/w.txt", out + "/same.txt", out + "/caf\xc3\xa9.txt", out + "/same.txt"}));
  EXPECT_EQ(read_file(out + "/same.txt"), "second");
  EXPECT_EQ(read_file(out + "/caf\xc3\xa9.txt"), "utf-8 name");
  // Neither the temporary folder nor the uploads folder receives the climbing name.
  EXPECT_FALSE(fs::exists(temp_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(uploads() / "evil.txt"));
  const auto lines = log_.lines();
  // Three warnings, then the zip_extracted line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"( WARN zip_entry_skipped_unsafe_path entry="../evil.txt")");
  EXPECT_EQ(lines[1], R"( WARN zip_entry_skipped_unsafe_path entry="/abs.txt")");
  EXPECT_EQ(lines[2], R"( WARN zip_entry_skipped_unsafe_path entry="C:/x.txt")");
}

// The bytes of an Info-ZIP Unicode Path field giving `name` for the stored
// name whose CRC-32 is `crc`.
std::string unicode_path_field(std::uint32_t crc, const std::string& name) {
  std::string field;
  // The field's header id, then its data size: a version byte, the four-byte CRC and the name;
  // version 1 is written.
  le(field, 0x7075, 2);
  le(field, 5 + name.size(), 2);
  field.push_back(1);
  le(field, crc, 4);
  return field + name;
}

TEST_P(ZipExpansion, NamesAsTheirMakersEncodedThem) {
  const fs::path src = tree("names", {{"Ordner/Größe.txt", "groesse"}, {"café.txt", "cafe"}});
  // Neither UTF-8 nor flagged; the expectations below show such names written under their UTF-8
  // form.
  const std::string cp437 = "Ordner/Gr\x94\xe1" "e.txt";  // what Windows' compressor stores for Größe.txt
  const struct {
    const char* stem;
    std::function<fs::path()> make;
    Paths returned;  // below the expansion folder
  } cases[] = {
      {"cp437",
       [&] {
         // The folder entry Ordner/ is not returned; only files appear in the result.
         return hand_zip("cp437.zip", {{.name = "Ordner/", .content = ""},
                                       {.name = cp437, .content = "groesse"},
                                       {.name = "caf\x82.txt", .content = "cafe"}});
       },
       {"/Ordner/Größe.txt", "/café.txt"}},
      // Info-ZIP on Linux: UTF-8 bytes without the flag.
      {"infozip", [&] { return info_zip("infozip.zip", src, "Ordner/Größe.txt café.txt"); },
       {"/Ordner/Größe.txt", "/café.txt"}},
      // 7-Zip sets the flag.
      {"7z", [&] { return seven_zip("7z.zip", src, "Ordner/Größe.txt café.txt", "Deflate"); },
       {"/Ordner/Größe.txt", "/café.txt"}},
      // bsdtar of the current folder: "./" first, then the flagged names below it.
      {"bsdtar",
       [&] {
         run("cd " + shell_quoted(src) + " && bsdtar -a -cf " + shell_quoted(work_ / "bsdtar.zip") + " .");
         return work_ / "bsdtar.zip";
       },
       {"/./café.txt", "/./Ordner/Größe.txt"}},
      // A Unicode Path field for the stored name wins over it; one written
      // for another name is passed over.
      {"unicode-path",
       [&] {
         // The first field matches its stored name's CRC and renames it; the second was written
         // for cafe.txt, so the name comes from the stored bytes.
         return hand_zip("unicode-path.zip",
                         {{.name = "Grosse.txt",
                           .content = "groesse",
                           .extra = unicode_path_field(crc32("Grosse.txt"), "Ordner/Größe.txt")},
                          {.name = "caf\x82.txt", .content = "cafe", .extra = unicode_path_field(crc32("cafe.txt"), "x")}});
       },
       {"/Ordner/Größe.txt", "/café.txt"}},
  };
  for (const auto& c : cases) {
    // The clock is fixed, so the folder's name is known before the archive is made.
    const std::string out = folder(c.stem);
    const fs::path archive = c.make();
    test_support::LogCapture log;
    const auto result = expand_zip_archive(archive.string());
    Paths expected;
    for (const auto& path : c.returned) expected.push_back(out + path);
    EXPECT_EQ(shown(result), shown(expected)) << c.stem;
    EXPECT_EQ(read_file(out + "/Ordner/Größe.txt"), "groesse") << c.stem;
    EXPECT_EQ(read_file(out + "/café.txt"), "cafe") << c.stem;
    // count=2 in every case: folder entries and bsdtar's "./" are not counted.
    EXPECT_EQ(log.lines(), Paths{" INFO zip_extracted archive=\"" + archive.string() + "\" count=2 output=\"" + out + "\""})
        << c.stem;
  }
}

TEST_P(ZipExpansion, AUnicodePathFieldNamesAnEntryOnlyWhenItAgreesOnBeingAFolder) {
  // A folder whose field names a file keeps its stored name: nothing is written for it.
  const fs::path folder_entry = hand_zip(
      "field-file.zip",
      {{.name = "d/", .content = "12345", .mode = 040755, .extra = unicode_path_field(crc32("d/"), "f.txt")},
       {.name = "g.txt", .content = "g"}});
  const std::string out = folder("field-file");
  // d/ holds data and its field names a file, yet nothing is written for it; g.txt alone comes
  // out.
  EXPECT_EQ(shown(expand_zip_archive(folder_entry.string())), shown(Paths{out + "/g.txt"}));
  // The expansion folder holds g.txt and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

  // A file whose field names a folder keeps its stored name too, but
  // libarchive reads it as a folder and gives none of its content.
  const fs::path file_entry = hand_zip(
      "field-folder.zip", {{.name = "g.txt", .content = "g", .extra = unicode_path_field(crc32("g.txt"), "e/")}});
  // The whole expansion fails with kCouldNotRead and no path.
  EXPECT_EQ(shown(expand_zip_archive(file_entry.string())), shown(file_error(kCouldNotRead, "")));
}

TEST_P(ZipExpansion, EntriesComeInTheDirectorysOrder) {
  // The directory lists the entries last to first.
  const fs::path archive = hand_zip("reversed.zip",
                                    {{.name = "a.txt", .content = "a"},
                                     {.name = "same.txt", .content = "first in the file"},
                                     {.name = "../up.txt", .content = "u"},
                                     {.name = "sub/b.txt", .content = "b"},
                                     {.name = "./same.txt", .content = "last in the file"}},
                                    last_to_first(5));
  const std::string out = folder("reversed");

  const auto result = expand_zip_archive(archive.string());

  EXPECT_EQ(shown(result), shown(Paths{out + "/./same.txt", out + "/sub/b.txt", out + "/same.txt", out + "/a.txt"}));
  // The one listed last in the directory is the one left.
  EXPECT_EQ(read_file(out + "/same.txt"), "first in the file");
  EXPECT_EQ(log_.lines().front(), R"( WARN zip_entry_skipped_unsafe_path entry="../up.txt")");

  // The entry it replaces is still read, and checked.
  const fs::path damaged = hand_zip("damaged.zip",
                                    {{.name = "same.txt", .content = "listed last"},
                                     {.name = "same.txt", .content = "abc", .crc = 0x1234}},
                                    last_to_first(2));
  // last_to_first(2) lists the bad-CRC entry first and the good one last; the bad one's data is
  // still read and fails the expansion.
  EXPECT_EQ(shown(expand_zip_archive(damaged.string())), shown(file_error(kCouldNotRead, "")));
}

TEST_P(ZipExpansion, EveryReturnedPathNamesTheFileListedLastAtItsPlace) {
  // Sixty entries of 1 MiB at fifteen places, under four names each, which
  // the directory lists in a shuffled order.
  std::vector<RawEntry> many;
  // Entry i goes to place i % 15 under name form i / 15 (plain, with ./, through a sibling and ..,
  // or with /./); its content starts with i, so no two match.
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i % 15);
    const std::string place = "f" + n + "/doc.txt";
    const std::string names[] = {place, "./" + place, "z" + n + "/../" + place, "f" + n + "/./doc.txt"};
    many.push_back({.name = names[i / 15], .content = std::to_string(i) + std::string(1 << 20, 'a' + i % 26)});
  }
  std::vector<std::size_t> shuffled(many.size());
  std::iota(shuffled.begin(), shuffled.end(), std::size_t{0});
  // A fixed seed makes the same shuffle on every run.
  std::ranges::shuffle(shuffled, std::mt19937(1));
  const struct {
    const char* stem;
    std::vector<RawEntry> entries;  // in the file's order
    std::vector<std::size_t> directory_order;
  } cases[] = {
      {"back-then-plain", {{.name = "z/../x/y.txt", .content = "back"}, {.name = "x/y.txt", .content = "plain"}}, {}},
      {"plain-then-back", {{.name = "x/y.txt", .content = "plain"}, {.name = "z/../x/y.txt", .content = "back"}}, {}},
      {"same-then-dot", {{.name = "same.txt", .content = "same"}, {.name = "./same.txt", .content = "dot"}}, {}},
      {"three",
       {{.name = "a/b.txt", .content = "1"},
        {.name = "c/../a/b.txt", .content = "2"},
        {.name = "a/./b.txt", .content = "3"}},
       {}},
      {"sixty", many, shuffled},
  };
  for (const auto& c : cases) {
    const std::string out = folder(c.stem);
    std::vector<std::size_t> listed = c.directory_order;
    if (listed.empty()) {
      listed.resize(c.entries.size());
      std::iota(listed.begin(), listed.end(), std::size_t{0});
    }
    // Under the directory's order, the last content listed at each place; normalizing lets all
    // four name forms of a place meet.
    std::map<fs::path, std::string> last_at;
    Paths expected;
    for (const std::size_t i : listed) {
      last_at[fs::path(c.entries[i].name).lexically_normal()] = c.entries[i].content;
      // Expected paths keep the stored name, dots included.
      expected.push_back(out + "/" + c.entries[i].name);
    }

    const fs::path archive = hand_zip(std::string(c.stem) + ".zip", c.entries, c.directory_order);
    const auto result = expand_zip_archive(archive.string());

    ASSERT_EQ(shown(result), shown(expected)) << c.stem;
    // Every returned path, an earlier one for a place included, must be a regular file holding the
    // content listed last there.
    for (std::size_t k = 0; k < result->size(); ++k) {
      const std::string& path = (*result)[k];
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
      // EXPECT_TRUE keeps a mismatch from printing a megabyte.
      EXPECT_TRUE(read_file(path) == last_at.at(fs::path(c.entries[listed[k]].name).lexically_normal())) << path;
    }
  }
}

TEST_P(ZipExpansion, ReturnedPathsKeepTheStoredSteps) {
  // The returned path keeps ".", ".." and doubled slashes; only backslashes become slashes.
  const std::vector<std::tuple<std::string, std::string, std::string>> entries = {
      // stored name, content, returned path below the expansion folder
      {"ok/./fine.txt", "fine", "/ok/./fine.txt"},
      {"a/../inside.txt", "inside", "/a/../inside.txt"},
      {".\\dot\\..\\back.txt", "back", "/./dot/../back.txt"},
      {"two//slashes.txt", "two", "/two//slashes.txt"},
      {"b/c/../../mixed\\up.txt", "mixed", "/b/c/../../mixed/up.txt"},
  };
  std::vector<std::pair<std::string, std::string>> stored;
  for (const auto& [name, content, returned] : entries) stored.emplace_back(name, content);
  const std::string out = folder("steps");

  const auto result = expand_zip_archive(python_zip("steps.zip", stored).string());

  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(result->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, content, returned] = entries[i];
    EXPECT_EQ((*result)[i], out + returned) << name;
    EXPECT_EQ(read_file((*result)[i]), content) << name;
  }
  // On disk the steps resolve: a/../inside.txt lands at inside.txt.
  EXPECT_EQ(read_file(out + "/inside.txt"), "inside");
  EXPECT_EQ(read_file(out + "/mixed/up.txt"), "mixed");
}

TEST_P(ZipExpansion, NamesNoToolWrites) {
  // A name with a NUL, a flagged name that is not UTF-8, the same climbing, a plain name, and an
  // unflagged climbing name that is not UTF-8.
  const fs::path archive = hand_zip("raw.zip", {{.name = std::string("nul\0x.txt", 9), .content = "n"},
                                                {.name = "caf\xe9.txt", .content = "flagged", .flags = 0x800},
                                                {.name = "../caf\xe9.txt", .content = "e", .flags = 0x800},
                                                {.name = "ok.txt", .content = "ok"},
                                                {.name = "../Gr\x94\xe1" "e.txt", .content = "cp437"}});
  const std::string out = folder("raw");

  const auto result = expand_zip_archive(archive.string());

  // A name flagged as UTF-8 that is not is written under its text form, so
  // that the returned path names the file.
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (Paths{out + "/caf" + kReplacement + ".txt", out + "/ok.txt"}));
  EXPECT_EQ(read_file((*result)[0]), "flagged");
  // The NUL name is not cut at the NUL: no file nul is made.
  EXPECT_FALSE(fs::exists(out + "/nul"));
  const auto lines = log_.lines();
  // Three warnings, then the zip_extracted line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"( WARN zip_entry_skipped_unsafe_path entry="nul\u{0}x.txt")");
  EXPECT_EQ(lines[1], std::string(R"( WARN zip_entry_skipped_unsafe_path entry="../caf)") + kReplacement + ".txt\"");
  EXPECT_EQ(lines[2], R"( WARN zip_entry_skipped_unsafe_path entry="../Größe.txt")");
}

TEST_P(ZipExpansion, SkipsSupportFilesAtEveryLevel) {
  // Support files are skipped at any depth, but only in the exact case shown: THUMBS.DB and
  // Desktop.ini are kept.
  const fs::path archive = python_zip("support.zip", {{"__MACOSX/", ""},
                                                      {"__MACOSX/._x.pdf", "fork"},
                                                      {"x.pdf", "x"},
                                                      {".DS_Store", "ds"},
                                                      {"Docs/desktop.ini", "ini"},
                                                      {"deep/er/Thumbs.db", "thumbs"},
                                                      {"THUMBS.DB", "kept"},
                                                      {"Desktop.ini", "kept too"}});
  const std::string out = folder("support");

  const auto result = expand_zip_archive(archive.string());

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (Paths{out + "/x.pdf", out + "/THUMBS.DB", out + "/Desktop.ini"}));
  EXPECT_FALSE(fs::exists(out + "/__MACOSX"));
  // Docs is never made, its only entry being skipped; the __MACOSX/ folder entry goes without a
  // log line.
  EXPECT_FALSE(fs::exists(out + "/Docs"));
  const auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], R"( INFO zip_entry_skipped_support_file entry="__MACOSX/._x.pdf")");
  EXPECT_EQ(lines[1], R"( INFO zip_entry_skipped_support_file entry=".DS_Store")");
  EXPECT_EQ(lines[2], R"( INFO zip_entry_skipped_support_file entry="Docs/desktop.ini")");
  EXPECT_EQ(lines[3], R"( INFO zip_entry_skipped_support_file entry="deep/er/Thumbs.db")");
}

TEST_P(ZipExpansion, ArchivesThatWriteNothingLeaveAnEmptyFolder) {
  // python_zip runs while the table is built, before the loop.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"empty", python_zip("empty.zip", {})},
      {"skipped", python_zip("skipped.zip", {{"folder/", ""}, {"../up.txt", "u"}, {".DS_Store", ""}})},
  };
  for (const auto& [stem, archive] : cases) {
    EXPECT_EQ(shown(expand_upload_paths({archive.string()})), shown(Paths{})) << stem;
    // The expansion folder is still made, and left empty.
    EXPECT_TRUE(fs::is_empty(folder(stem))) << stem;
    const auto lines = log_.lines();
    // log_ holds every case's lines, so only the last two are this case's.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              " INFO zip_extracted archive=\"" + archive.string() + "\" count=0 output=\"" + folder(stem) + "\"");
    EXPECT_EQ(lines.back(), " INFO upload_paths_expanded count=0");
  }
}

TEST_P(ZipExpansion, FailuresEndTheCommand) {
  const std::string document = document_text(200'000);
  const fs::path src = tree("fail", {{"doc.txt", document}});
  // The compressed bytes of doc.txt in a Deflate archive, with eight of them inverted.
  auto damaged = [&] {
    std::string bytes = read_file(info_zip("good.zip", src, "doc.txt"));
    // A local header is 30 bytes, then the name, its length at 26, and the extra field, its length
    // at 28; the compressed data starts after them.
    const std::size_t data =
        30 + (bytes[26] & 0xff) + (bytes[27] & 0xff) * 256 + (bytes[28] & 0xff) + (bytes[29] & 0xff) * 256;
    // Eight bytes 5,000 into doc.txt's compressed data are inverted.
    for (std::size_t i = data + 5000; i < data + 5008; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    write_file(work_ / "damaged.zip", bytes);
    return work_ / "damaged.zip";
  };
  auto truncated = [&] {
    const std::string bytes = read_file(info_zip("whole.zip", src, "doc.txt"));
    // Keeping half the file drops the directory and the end record at its end.
    write_file(work_ / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    return work_ / "truncated.zip";
  };
  const struct {
    const char* label;
    std::function<fs::path()> make;
    const char* message;
    bool carries_path;
  } cases[] = {
      {"missing", [&] { return work_ / "missing.zip"; }, kNotFound, false},
      {"a name that is not text, as the page holds it",
       [&] {
         python_zip("caf\xe9.zip", {{"a.txt", "a"}});
         // The archive is written under a name with a byte that is not UTF-8; the path handed over
         // is its text form, with the replacement bytes in that place, and the error carries it.
         return work_ / "caf\xef\xbf\xbd.zip";
       },
       services::file_check::kNameNotText.data(), true},
      {"cut short by a NUL",
       [&] { return fs::path(info_zip("real.zip", src, "doc.txt").string() + std::string("\0.zip", 5)); }, kNotFound,
       false},
      {"folder",
       [&] {
         fs::create_directory(work_ / "x.zip");
         return work_ / "x.zip";
       },
       kCouldNotRead, false},
      {"FIFO, which would block an open",
       [&] {
         ::mkfifo((work_ / "pipe.zip").c_str(), 0600);
         // No process opens the FIFO for writing.
         return work_ / "pipe.zip";
       },
       kCouldNotRead, false},
      {"garbage",
       [&] {
         write_file(work_ / "garbage.zip", document_text(5000));
         return work_ / "garbage.zip";
       },
       "Couldn't open ZIP file: Unrecognized archive format", true},
      {"truncated", truncated, "Couldn't open ZIP file: Unrecognized archive format", true},
      {"password", [&] { return info_zip("password.zip", src, "doc.txt", "-P secret"); },
       "Couldn't read ZIP entry: Encrypted entries are not supported", true},
      {"encrypted flag", [&] { return hand_zip("flag.zip", {{.name = "a.txt", .content = "a", .flags = 1}}); },
       "Couldn't read ZIP entry: Encrypted entries are not supported", true},
      {"deflate64", [&] { return seven_zip("deflate64.zip", src, "doc.txt", "Deflate64"); },
       "Couldn't read ZIP entry: Unsupported compression method 9", true},
      {"method 9 by hand",
       [&] { return hand_zip("nine.zip", {{.name = "a.txt", .content = "a", .encoded = "??", .method = 9}}); },
       "Couldn't read ZIP entry: Unsupported compression method 9", true},
      {"an LZMA dictionary no encoder writes, which the decoder would reserve",
       [&] {
         // A method 14 entry whose header declares the dictionary the message names.
         const std::string lzma_start("\x09\x14\x05\x00\x5d\x00\xff\xff\xff", 9);
         return hand_zip("lzma.zip", {{.name = "a.txt", .content = "a", .encoded = lzma_start + "xx", .method = 14}});
       },
       "Couldn't read ZIP entry: LZMA dictionary of 4294967040 bytes is too large", true},
      {"damaged stream", damaged, kCouldNotRead, false},
      {"an xz block header that does not match its CRC32, which the decoder refuses",
       [&] {
         std::string xz = compress_with("xz", document);
         xz[14] = static_cast<char>(xz[14] ^ 1);  // the first filter's id, in the header after the stream's
         return hand_zip("xz-header.zip", {{.name = "doc.txt", .content = document, .encoded = xz, .method = 95}});
       },
       kCouldNotRead, false},
      {"checksum", [&] { return hand_zip("crc.zip", {{.name = "a.txt", .content = "abc", .crc = 0x1234}}); },
       kCouldNotRead, false},
      {"a file's name with a folder's mode, which libarchive reads as a folder with no content",
       [&] { return hand_zip("mode.zip", {{.name = "a.txt", .content = "abc", .mode = 040755}}); }, kCouldNotRead,
       false},
      // No file can be made at "a.txt/.", whichever of the two is written.
      {"a.txt/. replaced by a.txt",
       [&] {
         return hand_zip("dot-first.zip", {{.name = "a.txt/.", .content = "d"}, {.name = "a.txt", .content = "a"}});
       },
       kCouldNotRead, false},
      {"a.txt replaced by a.txt/.",
       [&] {
         return hand_zip("dot-last.zip", {{.name = "a.txt", .content = "a"}, {.name = "a.txt/.", .content = "d"}});
       },
       kCouldNotRead, false},
  };
  for (const auto& c : cases) {
    const std::string archive = c.make().string();
    test_support::LogCapture log;
    // first.pdf comes before the archive, yet the whole command fails and returns no paths.
    const auto result = expand_upload_paths({"first.pdf", archive});
    EXPECT_EQ(shown(result), shown(file_error(c.message, c.carries_path ? archive : ""))) << c.label;
    // A failed expansion leaves nothing in the uploads folder.
    EXPECT_TRUE(!fs::exists(uploads()) || fs::is_empty(uploads())) << c.label;
    // Neither the per-archive nor the final success line is logged.
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.find("zip_extracted"), std::string::npos) << c.label;
      EXPECT_EQ(line.find("upload_paths_expanded"), std::string::npos) << c.label;
    }
  }
}

TEST_P(ZipExpansion, NoDecoderReservesMoreThanAnyEncoderNeeds) {
  // The peak may rise at most 1.5 GiB above the virtual size measured before each call.
  const std::uint64_t bound = 1536ull << 20;
  const std::string text = document_text(40'000);
  // The upper bytes of a linear congruential sequence, seeded with 7, for the stored chunks the
  // third xz case names.
  std::string noise(70'000, '\0');
  std::uint32_t state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  // The start of LZMA data in a zip entry: the version, the size of the
  // properties, and the properties with the dictionary size.
  const auto lzma = [](std::uint32_t dictionary) {
    std::string out("\x09\x14\x05\x00\x5d", 5);
    le(out, dictionary, 4);
    return out + "some data";
  };
  const auto link = [&](const std::string& stem, std::uint16_t method) {
    // A link entry whose stored target is LZMA data declaring 0xff001000, that is 4278194176
    // bytes, followed by later.txt.
    return hand_zip(stem + ".zip", {{.name = "notes.txt", .content = "target.pdf", .encoded = lzma(0xff001000),
                                     .method = method, .mode = 0120644},
                                    {.name = "later.txt", .content = "later"}});
  };
  // The link archive with its end record replaced by what `end` makes of
  // it, given where the directory starts.
  const auto link_ending = [&](const std::string& stem,
                               const std::function<std::string(std::string record, std::size_t directory)>& end) {
    const std::string bytes = read_file(link(stem, 14));
    // With no comment the end record is the last 22 bytes; bytes 16 to 19 hold the directory's
    // offset.
    const std::size_t at = bytes.size() - 22;
    std::size_t directory = 0;
    for (int i = 3; i >= 0; --i) directory = directory << 8 | static_cast<unsigned char>(bytes[at + 16 + i]);
    write_file(work_ / (stem + ".zip"), bytes.substr(0, at) + end(bytes.substr(at), directory));
    return work_ / (stem + ".zip");
  };
  // The blocks' contents join as the entry's content; a dictionary byte of 38 comes back in the
  // refusal as 2147483648 bytes, and 40 as 4294967296.
  const auto xz = [&](const std::string& stem, const std::vector<XzBlock>& blocks) {
    std::string content;
    for (const auto& block : blocks) content += block.content;
    return hand_zip(stem + ".zip",
                    {{.name = "doc.txt", .content = content, .encoded = xz_stream(blocks), .method = 95}});
  };
  const std::string two_gib = "XZ dictionary of 2147483648 bytes is too large";
  const struct {
    const char* label;
    std::function<fs::path()> make;
    std::string refusal;
  } cases[] = {
      // libarchive decodes a link's target as it reads the entry's header.
      {"a link whose LZMA target declares 4 GiB", [&] { return link("link", 14); },
       "LZMA dictionary of 4278194176 bytes is too large"},
      {"the same under a method whose low byte is LZMA's, all libarchive keeps", [&] { return link("link-270", 270); },
       "LZMA dictionary of 4278194176 bytes is too large"},
      // libarchive reads the directory up to its end record, whatever the
      // end record counts; it finds the start of a Zip64 directory from the
      // offset alone.
      {"the link in a directory whose end record counts no entries",
       [&] {
         return link_ending("uncounted", [](std::string record, std::size_t) {
           // Bytes 8 to 11 hold the entry counts for this disk and in all; both become zero.
           record.replace(8, 4, 4, '\0');
           return record;
         });
       },
       "LZMA dictionary of 4278194176 bytes is too large"},
      {"the link in a Zip64 directory whose end record sizes it to its last record",
       [&] {
         return link_ending("zip64", [](std::string record, std::size_t directory) {
           // The Zip64 end record: its size after this field, the versions,
           // the disks, the entries on this disk and in all, the size of
           // the record of "later.txt" alone, and the directory's offset.
           std::string zip64;
           le(zip64, 0x06064b50, 4);
           // 44 is the record's 56 bytes less the 12 of its signature and this field.
           le(zip64, 44, 8);
           le(zip64, 45 << 16 | 45, 4);
           le(zip64, 0, 8);
           le(zip64, 1, 8);
           le(zip64, 1, 8);
           // A directory record is 46 bytes plus its name, and later.txt has 9 characters, so 55
           // bytes cover its record alone.
           le(zip64, 46 + 9, 8);
           le(zip64, directory, 8);
           // Its locator: the disk, where the record starts (after the two
           // records of the directory), the number of disks.
           std::string locator;
           le(locator, 0x07064b50, 4);
           le(locator, 0, 4);
           // notes.txt also has 9 characters, so the Zip64 end record starts 110 bytes after the
           // directory's start.
           le(locator, directory + 2 * (46 + 9), 8);
           le(locator, 1, 4);
           return zip64 + locator + record;
         });
       },
       "LZMA dictionary of 4278194176 bytes is too large"},
      {"an xz block declaring 2 GiB", [&] { return xz("xz-one", {{.content = text, .dictionary = 38}}); }, two_gib},
      {"the third block, after stored and compressed chunks",
       [&] { return xz("xz-third", {{.content = noise}, {.content = text}, {.content = text, .dictionary = 38}}); },
       two_gib},
      {"a block after one that declares its sizes",
       [&] { return xz("xz-sizes", {{.content = text, .sizes = true}, {.content = text, .dictionary = 40}}); },
       "XZ dictionary of 4294967296 bytes is too large"},
      {"a block that the index leaves out, which the decoder reaches first",
       [&] { return xz("xz-unlisted", {{.content = text}, {.content = text, .dictionary = 38, .listed = false}}); },
       two_gib},
      {"LZMA2 after a BCJ filter",
       [&] { return xz("xz-x86", {{.content = text, .dictionary = 38, .x86 = true}}); }, two_gib},
  };
  for (const auto& c : cases) {
    const std::string archive = c.make().string();
    // The size before the call; the peak after it must stay within bound of it.
    const std::uint64_t before = memory_figure("VmSize");
    ASSERT_LT(memory_figure("VmPeak"), before + bound) << c.label << ": an earlier peak would hide this one";

    EXPECT_EQ(shown(expand_zip_archive(archive)), shown(file_error("Couldn't read ZIP entry: " + c.refusal, archive)))
        << c.label;
    // The peak after the refusal must still be under the same limit.
    EXPECT_LT(memory_figure("VmPeak"), before + bound) << c.label;
  }
}

TEST_P(ZipExpansion, AFailureKeepsWhatWasWrittenBefore) {
  const fs::path good = python_zip("good.zip", {{"kept.txt", "kept"}});
  write_file(work_ / "bad.zip", "not an archive");

  const auto result = expand_upload_paths({good.string(), (work_ / "bad.zip").string()});

  EXPECT_EQ(shown(result),
            shown(file_error("Couldn't open ZIP file: Unrecognized archive format", (work_ / "bad.zip").string())));
  // good.zip's files stay, though the command failed on bad.zip.
  EXPECT_EQ(read_file(folder("good") + "/kept.txt"), "kept");
}

TEST_P(ZipExpansion, NeverWritesThroughAPlantedLink) {
  // A folder outside the temporary folder; the planted links point into it, and it must keep just
  // victim.txt.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "victim.txt", "untouched");
  const fs::path archive = python_zip("b.zip", {{"x.pdf", "new"}, {"sub/y.png", "new"}});
  const struct {
    const char* label;
    std::function<void(const fs::path& temp)> plant;
    const char* message;  // a link where a folder belongs reads as a missing folder
  } cases[] = {
      {"uploads folder",
       [&](const fs::path& temp) { fs::create_directory_symlink(elsewhere, temp / "tessarindle-uploads"); }, kNotFound},
      {"expansion folder",
       [&](const fs::path& temp) {
         fs::create_directory(temp / "tessarindle-uploads");
         // The uploads folder gets its owner's permissions alone, so it is accepted and the
         // expansion reaches the link below it.
         fs::permissions(temp / "tessarindle-uploads", fs::perms::owner_all);
         fs::create_directory_symlink(elsewhere, temp / "tessarindle-uploads" / ("b-" + std::to_string(kMillis)));
       },
       kNotFound},
      {"file",
       [&](const fs::path& temp) {
         const fs::path out = temp / "tessarindle-uploads" / ("b-" + std::to_string(kMillis));
         fs::create_directories(out);
         fs::permissions(temp / "tessarindle-uploads", fs::perms::owner_all);
         fs::create_symlink(elsewhere / "victim.txt", out / "x.pdf");
       },
       kCouldNotRead},
      {"dangling file link",
       [&](const fs::path& temp) {
         const fs::path out = temp / "tessarindle-uploads" / ("b-" + std::to_string(kMillis));
         fs::create_directories(out);
         fs::permissions(temp / "tessarindle-uploads", fs::perms::owner_all);
         fs::create_symlink(elsewhere / "created.txt", out / "x.pdf");
       },
       kCouldNotRead},
      {"parent folder of a file",
       [&](const fs::path& temp) {
         const fs::path out = temp / "tessarindle-uploads" / ("b-" + std::to_string(kMillis));
         fs::create_directories(out);
         fs::permissions(temp / "tessarindle-uploads", fs::perms::owner_all);
         write_file(out / "x.pdf", "old");
         fs::create_directory_symlink(elsewhere, out / "sub");
       },
       kNotFound},
  };
  for (const auto& c : cases) {
    // Each case plants in its own temporary folder, named after its label.
    const fs::path temp = root_ / (std::string("planted-") + c.label);
    fs::create_directories(temp);
    c.plant(temp);
    // TMPDIR points at this case's folder only for this iteration.
    platform::env::Override env{{"TMPDIR", temp.string()}};

    EXPECT_EQ(shown(expand_zip_archive(archive.string())), shown(file_error(c.message, ""))) << c.label;
    EXPECT_EQ(read_file(elsewhere / "victim.txt"), "untouched") << c.label;
    // Nothing new appears there: created.txt, the dangling link's target, is never made.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1) << c.label;
  }
}

TEST_P(ZipExpansion, RefusesAnUploadsFolderOthersCanChange) {
  const fs::path archive = python_zip("b.zip", {{"x.pdf", "x"}});
  fs::create_directory(uploads());

  // perms::all lets others change the folder, and the expansion refuses it.
  fs::permissions(uploads(), fs::perms::all);
  EXPECT_EQ(shown(expand_zip_archive(archive.string())), shown(file_error(kNoPermission, "")));

  fs::permissions(uploads(), fs::perms::owner_all);
  // Only root can give the folder another owner, so this part runs only as root.
  if (::geteuid() == 0 && ::chown(uploads().c_str(), 65534, 65534) == 0) {
    EXPECT_EQ(shown(expand_zip_archive(archive.string())), shown(file_error(kNoPermission, "")));
  }
  // Neither refusal makes the expansion folder.
  EXPECT_FALSE(fs::exists(folder("b")));
}

TEST_P(ZipExpansion, LinksAreWrittenAsFilesHoldingTheirTarget) {
  const fs::path src = tree("links", {{"a.txt", "first"}, {"b.txt", "second"}});
  // One relative target with a UTF-8 step and one absolute target.
  fs::create_symlink("docs/caf\xc3\xa9/target.pdf", src / "link.pdf");
  fs::create_symlink("/etc/passwd", src / "absolute");
  // zip's -y stores the links as links rather than following them.
  const std::vector<std::pair<std::string, std::function<fs::path()>>> cases = {
      {"zip-y", [&] { return info_zip("zip-y.zip", src, "a.txt link.pdf absolute b.txt", "-y"); }},
      {"bsdtar",
       [&] {
         run("cd " + shell_quoted(src) + " && bsdtar -a -cf " + shell_quoted(work_ / "bsdtar.zip") +
             " a.txt link.pdf absolute b.txt");
         return work_ / "bsdtar.zip";
       }},
  };
  for (const auto& [stem, make] : cases) {
    const std::string out = folder(stem);
    const auto result = expand_zip_archive(make().string());
    EXPECT_EQ(shown(result), shown(Paths{out + "/a.txt", out + "/link.pdf", out + "/absolute", out + "/b.txt"}))
        << stem;
    // symlink_status looks at the entry itself: it is a regular file, not a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/link.pdf"))) << stem;
    EXPECT_EQ(read_file(out + "/link.pdf"), "docs/caf\xc3\xa9/target.pdf") << stem;
    EXPECT_EQ(read_file(out + "/absolute"), "/etc/passwd") << stem;
    EXPECT_EQ(read_file(out + "/b.txt"), "second") << stem;
  }
}

TEST_P(ZipExpansion, ABoundStopsTheExpansionAndRemovesItsFolder) {
  // Each entry is 1 MiB of zeros in about a kilobyte.
  const std::string zeros(1 << 20, '\0');
  // Four such entries, 4 MiB written from under 8,000 bytes.
  const fs::path bomb =
      python_zip("bomb.zip", {{"1.txt", zeros}, {"2.txt", zeros}, {"3.txt", zeros}, {"4.txt", zeros}});
  ASSERT_LT(fs::file_size(bomb), 8000u);
  // Each bound is set below what the archive needs: 2 << 20 bytes, half its 4 MiB; 1 << 50 bytes
  // of free space, 2^50 / 2^30 = 1048576 GB in the message; and three entries of its four.
  const struct {
    const char* label;
    ExpansionBounds bounds;
    const char* message;
  } cases[] = {
      {"written bytes", {.max_bytes = 2 << 20}, "Couldn't expand ZIP file: its files would take more than 2 MB."},
      {"free space", {.min_free_space = std::uint64_t(1) << 50},
       "Couldn't expand ZIP file: less than 1048576 GB would be left free in the temporary folder."},
      {"entries", {.max_entries = 3}, "Couldn't expand ZIP file: it holds more than 3 entries."},
  };
  for (const auto& c : cases) {
    ExpansionBoundsOverride bounds(c.bounds);
    test_support::LogCapture log;
    EXPECT_EQ(shown(expand_upload_paths({bomb.string()})), shown(file_error(c.message, bomb.string()))) << c.label;
    // The expansion folder is removed, and nothing is logged.
    EXPECT_FALSE(fs::exists(folder("bomb"))) << c.label;
    EXPECT_EQ(log.lines(), Paths{}) << c.label;
  }
}

TEST_P(ZipExpansion, AFileTooLargeToUploadKeepsItsSizeButNoData) {
  const std::uint64_t size = 60ull << 20;
  const fs::path archive = work_ / "large.zip";
  // Python writes a 60 MiB entry of one repeated byte, then a small one.
  run("python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('large.pdf', b'x' * " + std::to_string(size) + ")\n    z.writestr('small.pdf', b'small')\" " +
      shell_quoted(archive));
  const std::string out = folder("large");

  const auto result = expand_zip_archive(archive.string());

  EXPECT_EQ(shown(result), shown(Paths{out + "/large.pdf", out + "/small.pdf"}));
  struct stat st {};
  ASSERT_EQ(::stat((out + "/large.pdf").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), size);
  // Under 1 MiB of blocks for a 60 MiB file: its size is set but its data is not written.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  // The size alone still fails the upload check, shown as 60 MB.
  EXPECT_EQ(services::file_check::validate_upload_file(out + "/large.pdf").error().message(),
            "This file is too large (60 MB). Maximum size is 50 MB.");
  EXPECT_EQ(read_file(out + "/small.pdf"), "small");
}

TEST_P(ZipExpansion, ContentLongerThanDeclaredIsADamagedEntry) {
  // The directory says 3 bytes; the stored data holds 6.
  const fs::path archive = hand_zip("long.zip", {{.name = "a.txt", .content = "abc", .encoded = "abcdef"}});

  // kCouldNotRead with no path, and no expansion folder is left.
  EXPECT_EQ(shown(expand_zip_archive(archive.string())), shown(file_error(kCouldNotRead, "")));
  EXPECT_FALSE(fs::exists(folder("long")));
}

TEST_P(ZipExpansion, NamesTheFileSystemRefusesAreSkippedAsUnsafe) {
  // A 256-byte step, and 20 steps of 250 bytes making a path over 5,000 bytes.
  const std::string long_step(256, 'x');
  std::string long_path;
  for (int i = 0; i < 20; ++i) long_path += std::string(250, 'd') + "/";
  const fs::path archive = python_zip(
      "long-names.zip",
      {{long_step + ".pdf", "a"}, {"dir/" + long_step + "/b.pdf", "b"}, {long_path + "c.pdf", "c"}, {"ok.pdf", "ok"}});
  const std::string out = folder("long-names");

  const auto result = expand_zip_archive(archive.string());

  EXPECT_EQ(shown(result), shown(Paths{out + "/ok.pdf"}));
  const auto lines = log_.lines();
  // Three warnings, then the zip_extracted line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " WARN zip_entry_skipped_unsafe_path entry=\"" + long_step + ".pdf\"");
  EXPECT_EQ(lines[1], " WARN zip_entry_skipped_unsafe_path entry=\"dir/" + long_step + "/b.pdf\"");
  EXPECT_EQ(lines[2], " WARN zip_entry_skipped_unsafe_path entry=\"" + long_path + "c.pdf\"");
  // Only ok.pdf is in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(ZipArchives, EarlierRunsFoldersAreRemovedAtStartWhenNoOtherWindowRuns) {
  const fs::path elsewhere = root_ / "elsewhere";
  // elsewhere lies outside the uploads folder; links in the old folders point at it and must not
  // be followed.
  write_file(elsewhere / "victim.txt", "untouched");
  // old-1 holds a folder link, old-link is a file link, and old-2 holds a folder that root gives
  // another owner.
  fs::create_directories(uploads());
  fs::permissions(uploads(), fs::perms::owner_all);
  write_file(uploads() / "old-1" / "sub" / "a.pdf", "a");
  fs::create_directory_symlink(elsewhere, uploads() / "old-1" / "sub" / "link");
  fs::create_symlink(elsewhere / "victim.txt", uploads() / "old-link");
  write_file(uploads() / "old-2" / "theirs" / "x.pdf", "x");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::lchown((uploads() / "old-2" / "theirs").c_str(), 65534, 65534), 0);
  }
  // started is one second ahead; new-3 is made after it with its time set five seconds ahead, and
  // it must stay.
  const auto started = std::chrono::system_clock::now() + std::chrono::seconds(1);
  write_file(uploads() / "new-3" / "b.pdf", "b");
  const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(5);
  fs::last_write_time(uploads() / "new-3", later);

  // A window of another session holds its share of the uploads folder: nothing is removed.
  const int other = ::open(uploads().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  auto second = ExpansionsHold::take();
  ASSERT_TRUE(second);
  // While that share is held, settle removes nothing.
  second->settle(started);
  EXPECT_TRUE(fs::exists(uploads() / "old-1"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(uploads() / "old-link")));
  ::close(other);
  // Closing the descriptor releases the shared lock, and reset ends the second hold.
  second.reset();

  // None runs: what earlier runs left goes.
  auto alone = ExpansionsHold::take();
  ASSERT_TRUE(alone);
  alone->settle(started);
  EXPECT_FALSE(fs::exists(uploads() / "old-1"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(uploads() / "old-link")));
  // The links were removed, not followed.
  EXPECT_EQ(read_file(elsewhere / "victim.txt"), "untouched");
  EXPECT_EQ(read_file(uploads() / "new-3" / "b.pdf"), "b");
  // What another user owns stays, with the folders above it.
  EXPECT_EQ(fs::exists(uploads() / "old-2" / "theirs" / "x.pdf"), as_root);
}

TEST_F(ZipArchives, AStartWaitsForAnotherThatIsRemovingEarlierFolders) {
  fs::create_directories(uploads());
  fs::permissions(uploads(), fs::perms::owner_all);
  auto removing = ExpansionsHold::take();
  ASSERT_TRUE(removing);
  // Two holds in one process: the second's settle must wait until the first has settled.
  auto next = ExpansionsHold::take();
  ASSERT_TRUE(next);

  auto settled = std::async(std::launch::async, [&] { next->settle(std::chrono::system_clock::now()); });
  // After 200 ms the second is still waiting.
  EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  removing->settle(std::chrono::system_clock::now());
  // Once the first settles, the second finishes.
  EXPECT_EQ(settled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(ZipArchives, ManyWorkersWriteWhatOneWrites) {
  // 1,000 entries of many sizes in 17 folders, among them unsafe names,
  // support files and folders.
  const fs::path archive = work_ / "thousand.zip";
  // Entry i takes one of four odd names when i is a multiple of 23, otherwise doc-i.txt in
  // folder-(i % 17); its text repeats 1 + i * 7919 % 20000 times.
  run("python3 -c \"import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(1000):\n"
      "        odd = ['../up-%d.txt', 'x%d/.DS_Store', 'dir-%d/', '._%d'][i % 4]\n"
      "        name = odd if i % 23 == 0 else 'folder-%d/' % (i % 17) + 'doc-%d.txt'\n"
      "        z.writestr(name % i, ('entry %d ' % i).encode() * (1 + i * 7919 % 20000))\" " +
      shell_quoted(archive));
  const Expansion one = expand_with({.count = 1}, archive);
  // The one-worker run must succeed before the others are compared with it.
  ASSERT_EQ(one.result.find("paths:"), 0u) << one.result;

  // Two other worker settings must give the same result, log and files; EXPECT_TRUE keeps a
  // mismatch from printing every file.
  EXPECT_TRUE(expand_with({.count = 8, .run_bytes = 64 << 10}, archive) == one);
  EXPECT_TRUE(expand_with({.count = 2, .run_bytes = 1}, archive) == one);
}

TEST_F(ZipArchives, TheFirstFailingEntryDecidesAndNothingIsWrittenAfter) {
  // Three large entries before the failures, so that workers reach the later
  // failure first.
  const std::string large = document_text(2 << 20);
  // Three 2 MiB entries come before the first failure at index 4; the second is at index 6, and
  // ../late.txt after both.
  const auto entries = [&](RawEntry first_failure, RawEntry second_failure) {
    return std::vector<RawEntry>{{.name = "a.txt", .content = large},
                                 {.name = "../evil.txt", .content = "e"},
                                 {.name = "b.txt", .content = large},
                                 {.name = "c.txt", .content = large},
                                 std::move(first_failure),
                                 {.name = "d.txt", .content = "d"},
                                 std::move(second_failure),
                                 {.name = "../late.txt", .content = "l"},
                                 {.name = "e.txt", .content = large}};
  };
  // Method 9 is refused from the entry's header, crc.txt fails its checksum, and stream.txt's
  // compressed data is damaged.
  const RawEntry method_nine{.name = "nine.txt", .content = "n", .encoded = "??", .method = 9};
  const RawEntry bad_checksum{.name = "crc.txt", .content = "abc", .crc = 0x1234};
  const RawEntry damaged_stream{.name = "stream.txt", .content = "xyz", .encoded = "\xff\xff\xff", .method = 8};
  // Whichever failure comes first in the file decides the message, even when workers reach the
  // later one first.
  const struct {
    const char* label;
    std::vector<RawEntry> entries;
    std::string message;
  } cases[] = {
      {"header, then checksum", entries(method_nine, bad_checksum),
       "Couldn't read ZIP entry: Unsupported compression method 9"},
      {"checksum, then header", entries(bad_checksum, method_nine), kCouldNotRead},
      {"damaged stream, then header", entries(damaged_stream, method_nine), kCouldNotRead},
  };
  for (const auto& c : cases) {
    const fs::path archive = hand_zip("failing.zip", c.entries);
    const Expansion one = expand_with({.count = 1}, archive);
    EXPECT_NE(one.result.find(c.message), std::string::npos) << c.label << ": " << one.result;
    // Only the warning for ../evil.txt, which comes before both failures; ../late.txt is never
    // reached.
    EXPECT_EQ(one.log, Paths{R"( WARN zip_entry_skipped_unsafe_path entry="../evil.txt")"}) << c.label;

    const Expansion many = expand_with({.count = 8, .run_bytes = 1}, archive);
    EXPECT_EQ(many.result, one.result) << c.label;
    EXPECT_EQ(many.log, one.log) << c.label;
    // The folder is gone and stays gone: no worker is still writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After the wait, a fresh eight-worker run's files must still match the one-worker run's.
    EXPECT_EQ(expand_with({.count = 8, .run_bytes = 1}, archive).files, one.files) << c.label;
    // Only the empty uploads folder remains.
    EXPECT_EQ(one.files, (std::map<std::string, std::string>{{"tessarindle-uploads", "(folder)"}})) << c.label;
  }
}

TEST_P(ZipExpansion, AStemThatIsNotTextNamesTheFolderArchive) {
  // A stem of bytes that are not UTF-8 gives the folder the stem "archive".
  const fs::path archive = python_zip("\xff\xfe.zip", {{"a.txt", "a"}});

  EXPECT_EQ(shown(expand_zip_archive(archive.string())), shown(Paths{folder("archive") + "/a.txt"}));
}

}  // namespace
}  // namespace tessarindle::commands::upload
