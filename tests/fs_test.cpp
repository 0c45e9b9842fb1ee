// The file layer on its own: the descriptor owner, reads and writes by
// descriptor and by path, the whole-file read both the keychain and the
// upload service use, private folders, the atomic replace and the folder
// that never follows a planted link. The callers' own promises stay tested
// with them (keychain_test, data_protection_test, zip_test, upload_service_test).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/fs/file_descriptor.hpp"
#include "platform/fs/file_io.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/private_file.hpp"
#include "temp_folder.hpp"

namespace tessarindle::platform::fs {
namespace {

namespace stdfs = std::filesystem;

// Views the text's characters as bytes without copying, for the writers that take spans.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// Copies bytes back into a string so that expectations compare as text.
std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads through standard streams rather than the code under test, so checks on what a write left
// behind don't depend on that code.
std::string read_bytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes fixtures the same independent way, emptying any existing file first.
void write_bytes(const stdfs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Uses lstat so that a link reports its own mode, not its target's. The 07777 mask drops the
// file-type bits and keeps the permission, setuid, setgid and sticky bits, so the result compares
// directly with values like 0600u.
mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no such path: " + path.string());
  return st.st_mode & 07777;
}

// A set, so the order of directory iteration doesn't matter. It is used to show that no temporary
// or stray file was left behind.
std::set<std::string> names_in(const stdfs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The error of what `path` names, or none.
template <class T>
std::error_code error_of(const std::expected<T, std::error_code>& result) {
  // Success maps to the empty error_code, so checks for a given error and checks for no error use
  // the same EXPECT_EQ.
  return result ? std::error_code() : result.error();
}

std::error_code errc(std::errc e) { return std::make_error_code(e); }

// The error read_whole_file gives for `path` when read as "nobody", in a
// child process (root reads every file, so only another user is refused).
std::error_code read_error_as_nobody(const stdfs::path& path) {
  // Forks, because the switch to another user cannot be undone and must not happen in the test
  // process itself.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Supplementary groups go first and the group before the user, since after setuid the process
    // could no longer change them. Exit code 255 marks a failed switch, kept apart from the errno
    // codes.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    const auto read = read_whole_file(path);
    ::_exit(read ? 0 : read.error().value());
  }
  int status = 0;
  // Anything but a normal exit, such as a crash or a signal, fails the test instead of passing as
  // some exit code.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) throw std::runtime_error("child failed");
  const int code = WEXITSTATUS(status);
  if (code == 255) throw std::runtime_error("could not become nobody");
  // An exit status carries only 0 to 255, so the errno returns as its value and is rebuilt in the
  // generic category, the same category last_error uses.
  return code == 0 ? std::error_code() : std::error_code(code, std::generic_category());
}

class Fs : public ::testing::Test {
 protected:
  test_support::TempFolder root{"tessarindle-fs"};
};

// ---------------------------------------------------------------------------
// The descriptor and errno

TEST_F(Fs, ADescriptorHasOneOwnerAndClosesOnce) {
  write_bytes(root / "a", "a");
  auto opened = open_for_reading(root / "a");
  ASSERT_TRUE(opened);
  const int raw = opened->get();
  ASSERT_GE(raw, 0);

  // Moving hands over the descriptor number and leaves the source at -1, so only one owner can
  // ever close it.
  FileDescriptor moved(std::move(*opened));
  EXPECT_EQ(opened->get(), -1);
  EXPECT_EQ(moved.get(), raw);
  FileDescriptor assigned;
  assigned = std::move(moved);
  EXPECT_EQ(moved.get(), -1);
  EXPECT_EQ(assigned.get(), raw);

  EXPECT_EQ(assigned.close(), std::error_code());
  EXPECT_EQ(assigned.get(), -1);
  // fcntl failing on the old number shows it was really closed, not just forgotten.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  EXPECT_EQ(assigned.close(), std::error_code());  // nothing left to close

  {
    auto dropped = open_for_reading(root / "a");
    ASSERT_TRUE(dropped);
    const int fd = dropped->get();
    { FileDescriptor owner(std::move(*dropped)); }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed when its owner went
  }

  // A failed close is reported, as errno said.
  FileDescriptor bad(1'000'000);
  // Closing a number taken to be unopened fails with EBADF. get is -1 afterwards all the same, so
  // the descriptor is not closed a second time.
  EXPECT_EQ(bad.close(), errc(std::errc::bad_file_descriptor));
  EXPECT_EQ(bad.get(), -1);
}

TEST(FsLastError, IsErrnoInTheGenericCategory) {
  errno = EACCES;
  const std::error_code error = last_error();
  EXPECT_EQ(error, std::errc::permission_denied);
  // The category matters because the tests below compare against std::errc values and rebuild
  // codes in the generic category.
  EXPECT_EQ(error.category(), std::generic_category());
  EXPECT_EQ(error.value(), EACCES);
}

// ---------------------------------------------------------------------------
// Reading whole files

TEST_F(Fs, ReadsWholeFilesExactly) {
  // Covers an empty file, one byte, an embedded NUL and a high byte that text handling could cut
  // or alter, and more than 3 MiB, so a reader working in pieces must join them exactly.
  const std::string cases[] = {"", "x", std::string("nul\0inside\xff", 11), std::string(3 * 1024 * 1024 + 7, 'z')};
  for (const auto& content : cases) {
    write_bytes(root / "file", content);
    const auto read = read_whole_file(root / "file");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(text_of(*read), content) << content.size();
  }
  // A link is followed.
  stdfs::create_symlink(root / "file", root / "link");
  // Reading through the link gives the whole 3 MiB + 7 bytes of the target.
  EXPECT_EQ(read_whole_file(root / "link").value().size(), cases[3].size());
}

// Small buffers come from the heap, large ones from mappings of their own:
// growing and shrinking moves the bytes between the two.
TEST(FileBytes, KeepsItsBytesWhenItGrowsAndShrinks) {
  FileBytes bytes;
  std::string expected;
  for (std::size_t i = 0; expected.size() < 5 * 1024 * 1024 + 3; ++i) {
    // The pattern changes with every byte and also every 4096 bytes, so pages lost or swapped
    // while the buffer moves from heap to mapping would show.
    const auto b = static_cast<std::byte>(i * 31 + i / 4096);
    bytes.push_back(b);
    expected.push_back(static_cast<char>(b));
  }
  EXPECT_TRUE(text_of(bytes) == expected);  // not EXPECT_EQ: megabytes
  bytes.resize(100);
  // Shrinking to 100 bytes moves the buffer back to its small form, and those first 100 bytes must
  // survive the move.
  bytes.shrink_to_fit();
  expected.resize(100);
  EXPECT_EQ(text_of(bytes), expected);
}

TEST_F(Fs, ReadsPastASizeThatUnderstatesTheContent) {
  // The kernel's own files give a size of 0 and have content all the same.
  const auto read = read_whole_file("/proc/self/status");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_NE(text_of(*read).find("Name:"), std::string::npos);
}

// The codes both callers turn into their File errors: the keychain's read of
// the secret's file and the upload service's read of the file to send.
TEST_F(Fs, AFileThatCannotBeReadGivesTheOpenOrReadError) {
  write_bytes(root / "file", "x");
  stdfs::create_directory(root / "folder");
  stdfs::create_symlink(root / "gone", root / "dangling");
  // A NUL must not cut the path short to the existing file. A file used as a folder gives ENOTDIR,
  // which still maps to the not-found message, while a folder gives EISDIR and only "Couldn't read
  // this file."
  const struct {
    const char* what;
    stdfs::path path;
    std::errc error;
    const char* message;
  } cases[] = {
      {"missing", root / "missing", std::errc::no_such_file_or_directory,
       "File not found. It may have been moved or deleted."},
      {"missing folder", root / "absent" / "file", std::errc::no_such_file_or_directory,
       "File not found. It may have been moved or deleted."},
      {"dangling link", root / "dangling", std::errc::no_such_file_or_directory,
       "File not found. It may have been moved or deleted."},
      {"cut short by a NUL", stdfs::path((root / "file").string() + std::string("\0.x", 3)),
       std::errc::no_such_file_or_directory, "File not found. It may have been moved or deleted."},
      {"a file as a folder", root / "file" / "below", std::errc::not_a_directory,
       "File not found. It may have been moved or deleted."},
      {"folder", root / "folder", std::errc::is_a_directory, "Couldn't read this file."},
  };
  for (const auto& c : cases) {
    const auto read = read_whole_file(c.path);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), errc(c.error)) << c.what;
    // The mapped error carries an empty path.
    EXPECT_EQ(app_error_from_io_error(read.error()), AppError::file(c.message, "")) << c.what;
  }
}

TEST_F(Fs, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  // Opening a FIFO for reading would block until a writer came, so it must be refused before any
  // wait. Its .zip name doesn't help it pass.
  const stdfs::path fifo = root / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/null, a device, is refused the same way with EINVAL, both when opened and when read
  // whole.
  for (const stdfs::path& path : {fifo, stdfs::path("/dev/null")}) {
    EXPECT_EQ(open_for_reading(path).error(), std::errc::invalid_argument) << path;
    EXPECT_EQ(read_whole_file(path).error(), std::errc::invalid_argument) << path;
  }
  // A folder gets EISDIR instead of EINVAL.
  EXPECT_EQ(open_for_reading(root.path()).error(), std::errc::is_a_directory);
}

TEST_F(Fs, AFileTheUserMayNotReadIsPermissionDenied) {
  write_bytes(root / "private", "x");
  if (::geteuid() == 0) {
    // Root reads every file: the file is root's own, read by another user.
    stdfs::permissions(root, static_cast<stdfs::perms>(0755));
    stdfs::permissions(root / "private", static_cast<stdfs::perms>(0600));
    EXPECT_EQ(read_error_as_nobody(root / "private"), errc(std::errc::permission_denied));
  } else {
    // Without root, removing every permission is enough to be refused.
    stdfs::permissions(root / "private", stdfs::perms::none);
    EXPECT_EQ(error_of(read_whole_file(root / "private")), errc(std::errc::permission_denied));
  }
  // EACCES maps to its own message, different from the not-found and couldn't-read ones.
  EXPECT_EQ(app_error_from_io_error(errc(std::errc::permission_denied)),
            AppError::file("Can't read this file. Check its permissions.", ""));
}

// ---------------------------------------------------------------------------
// Opening, metadata, reads and writes by descriptor

TEST_F(Fs, OpeningForReadingFollowsOrRefusesALink) {
  write_bytes(root / "target", "t");
  stdfs::create_symlink(root / "target", root / "link");
  EXPECT_TRUE(open_for_reading(root / "link"));
  EXPECT_TRUE(open_for_reading(root / "target", Links::refuse));
  // Links::refuse fails on a link in the last position with ELOOP, while a missing file still
  // gives ENOENT, so the two cases stay distinct.
  EXPECT_EQ(error_of(open_for_reading(root / "link", Links::refuse)), errc(std::errc::too_many_symbolic_link_levels));
  EXPECT_EQ(error_of(open_for_reading(root / "missing", Links::refuse)), errc(std::errc::no_such_file_or_directory));
}

TEST_F(Fs, AppendingCreatesThenAddsAtTheEnd) {
  // The mask is pinned at 022 so the created mode is exactly 0644 whatever the runner's umask, and
  // it is restored afterwards.
  const mode_t old_mask = ::umask(022);
  for (const char* line : {"one\n", "two\n"}) {
    // The second open finds the file already there and adds after what it holds.
    auto file = open_for_append(root / "log", 0644);
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_TRUE(write_all(file->get(), bytes_of(line)));
    EXPECT_EQ(file->close(), std::error_code());
  }
  ::umask(old_mask);
  EXPECT_EQ(read_bytes(root / "log"), "one\ntwo\n");
  EXPECT_EQ(mode_of(root / "log"), 0644u);
  // A missing parent folder is not created.
  EXPECT_EQ(error_of(open_for_append(root / "absent" / "log", 0644)), errc(std::errc::no_such_file_or_directory));
}

TEST_F(Fs, StatusByPathFollowsLinksAndByDescriptorDescribesTheOpenFile) {
  write_bytes(root / "file", "12345");
  stdfs::create_symlink(root / "file", root / "link");
  // path_status follows the link, and status on the open descriptor reports the same inode.
  const auto by_path = path_status(root / "link");
  ASSERT_TRUE(by_path);
  EXPECT_TRUE(S_ISREG(by_path->st_mode));
  EXPECT_EQ(by_path->st_size, 5);
  auto file = open_for_reading(root / "file");
  ASSERT_TRUE(file);
  const auto by_fd = status(file->get());
  ASSERT_TRUE(by_fd);
  EXPECT_EQ(by_fd->st_ino, by_path->st_ino);
  EXPECT_EQ(error_of(path_status(root / "missing")), errc(std::errc::no_such_file_or_directory));
  // A NUL in the path gives ENOENT instead of the status of the existing file before it.
  EXPECT_EQ(error_of(path_status(stdfs::path((root / "file").string() + std::string("\0x", 2)))),
            errc(std::errc::no_such_file_or_directory));
  EXPECT_EQ(error_of(status(-1)), errc(std::errc::bad_file_descriptor));
}

TEST_F(Fs, ReadsFillTheBufferOrStopAtTheEnd) {
  write_bytes(root / "file", "0123456789");
  auto file = open_for_reading(root / "file");
  ASSERT_TRUE(file);
  std::string buffer(4, '.');
  auto into = std::as_writable_bytes(std::span(buffer));

  // read_at fills the whole buffer starting at offset 3, giving "3456".
  EXPECT_EQ(read_at(file->get(), into, 3), 4u);
  EXPECT_EQ(buffer, "3456");
  EXPECT_EQ(read_at(file->get(), into, 8), 2u);  // the end comes first
  EXPECT_EQ(buffer.substr(0, 2), "89");
  // At or past the end, read_at returns 0 without error.
  EXPECT_EQ(read_at(file->get(), into, 100), 0u);
  // 1 << 63 is one more than the largest signed 64-bit offset, so it fails with EOVERFLOW.
  EXPECT_EQ(error_of(read_at(file->get(), into, std::uint64_t{1} << 63)), errc(std::errc::value_too_large));

  // read_at leaves the position alone; read_into moves it.
  EXPECT_EQ(read_into(file->get(), into), 4u);
  // The earlier read_at calls left the position at 0, so read_into starts at "0123".
  EXPECT_EQ(buffer, "0123");
  EXPECT_EQ(read_into(file->get(), into), 4u);
  EXPECT_EQ(buffer, "4567");
  EXPECT_EQ(read_into(file->get(), into), 2u);
  // At the end, read_into returns 0, not an error.
  EXPECT_EQ(read_into(file->get(), into), 0u);
  EXPECT_EQ(error_of(read_into(-1, into)), errc(std::errc::bad_file_descriptor));
}

TEST_F(Fs, WriteAllWritesEverythingOrReportsWhy) {
  auto file = open_for_append(root / "out", 0600);
  ASSERT_TRUE(file);
  const std::string big(5 * 1024 * 1024 + 3, 'w');
  // Over 5 MiB goes out in one call, however many writes the system needs for it.
  ASSERT_TRUE(write_all(file->get(), bytes_of(big)));
  // An empty span writes nothing and succeeds.
  ASSERT_TRUE(write_all(file->get(), {}));
  EXPECT_EQ(file->close(), std::error_code());
  EXPECT_EQ(read_bytes(root / "out"), big);

  auto read_only = open_for_reading(root / "out");
  ASSERT_TRUE(read_only);
  // Writing through a descriptor opened only for reading fails with EBADF.
  EXPECT_EQ(error_of(write_all(read_only->get(), bytes_of("x"))), errc(std::errc::bad_file_descriptor));
}

TEST_F(Fs, RemovingAFileRemovesALinkNotItsTarget) {
  write_bytes(root / "file", "f");
  write_bytes(root / "target", "t");
  stdfs::create_symlink(root / "target", root / "link");
  stdfs::create_directory(root / "folder");

  EXPECT_TRUE(remove_file(root / "file"));
  EXPECT_TRUE(remove_file(root / "link"));
  EXPECT_TRUE(remove_file(root / "missing"));  // not there: no error
  EXPECT_EQ(error_of(remove_file(root / "folder")), errc(std::errc::is_a_directory));
  // Only the folder and the link's target remain: the link went and its target stayed.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"folder", "target"}));
  EXPECT_EQ(read_bytes(root / "target"), "t");
}

// ---------------------------------------------------------------------------
// Private folders and whole-file writes

TEST_F(Fs, PrivateFoldersAreMadeOwnerOnlyAndExistingOnesLeftAlone) {
  stdfs::create_directory(root / "kept");
  stdfs::permissions(root / "kept", static_cast<stdfs::perms>(0755));
  ASSERT_TRUE(create_private_folders(root / "kept" / "a" / "b"));
  // The existing folder keeps its 0755. Only the folders created here get 0700.
  EXPECT_EQ(mode_of(root / "kept"), 0755u);
  EXPECT_EQ(mode_of(root / "kept" / "a"), 0700u);
  EXPECT_EQ(mode_of(root / "kept" / "a" / "b"), 0700u);
  EXPECT_TRUE(create_private_folders(root / "kept" / "a" / "b"));  // again: nothing to do

  write_bytes(root / "file", "f");
  EXPECT_EQ(error_of(create_private_folders(root / "file")), errc(std::errc::not_a_directory));
  // A file anywhere along the path gives ENOTDIR, whether it is the last component or an earlier
  // one.
  EXPECT_EQ(error_of(create_private_folders(root / "file" / "below")), errc(std::errc::not_a_directory));
}

TEST_F(Fs, ReplaceWritesAPrivateFileWholeAndLeavesNothingBeside) {
  ASSERT_TRUE(replace_file(root / "secret", bytes_of("first")));
  EXPECT_EQ(read_bytes(root / "secret"), "first");
  EXPECT_EQ(mode_of(root / "secret"), 0600u);
  // A longer write replaces the content wholly.
  ASSERT_TRUE(replace_file(root / "secret", bytes_of("second, longer")));
  EXPECT_EQ(read_bytes(root / "secret"), "second, longer");
  // An empty span leaves an empty file with no old bytes left in it.
  ASSERT_TRUE(replace_file(root / "secret", {}));
  EXPECT_EQ(read_bytes(root / "secret"), "");
  // Only the target is left, with no temporary file beside it.
  EXPECT_EQ(names_in(root), std::set<std::string>{"secret"});
}

TEST_F(Fs, ReplaceOverAPlantedLinkReplacesTheLinkNotItsTarget) {
  stdfs::create_directory(root / "elsewhere");
  write_bytes(root / "elsewhere" / "victim", "keep me");
  stdfs::create_directory(root / "private");
  // A link sits where the secret goes, pointing at a file outside the folder. The dangling one
  // points at where a new file would be made.
  stdfs::create_symlink(root / "elsewhere" / "victim", root / "private" / "secret");
  stdfs::create_symlink(root / "elsewhere" / "created", root / "private" / "dangling");

  ASSERT_TRUE(replace_file(root / "private" / "secret", bytes_of("new")));
  ASSERT_TRUE(replace_file(root / "private" / "dangling", bytes_of("new too")));

  // The link entries themselves are replaced by real files, so nothing is written through them.
  EXPECT_FALSE(stdfs::is_symlink(root / "private" / "secret"));
  EXPECT_FALSE(stdfs::is_symlink(root / "private" / "dangling"));
  EXPECT_EQ(read_bytes(root / "private" / "secret"), "new");
  EXPECT_EQ(read_bytes(root / "private" / "dangling"), "new too");
  EXPECT_EQ(mode_of(root / "private" / "secret"), 0600u);
  // The outside file is unchanged, and the dangling link's target was never created.
  EXPECT_EQ(read_bytes(root / "elsewhere" / "victim"), "keep me");
  EXPECT_EQ(names_in(root / "elsewhere"), std::set<std::string>{"victim"});
  EXPECT_EQ(names_in(root / "private"), (std::set<std::string>{"dangling", "secret"}));
}

TEST_F(Fs, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  EXPECT_EQ(error_of(replace_file(root / "absent" / "secret", bytes_of("x"))),
            errc(std::errc::no_such_file_or_directory));
  // The missing parent is not created.
  EXPECT_FALSE(stdfs::exists(root / "absent"));

  stdfs::create_directory(root / "folder");
  write_bytes(root / "folder" / "inside", "i");
  // A folder in the target's place gives EISDIR, and the folder and its contents are kept.
  EXPECT_EQ(error_of(replace_file(root / "folder", bytes_of("x"))), errc(std::errc::is_a_directory));
  EXPECT_EQ(names_in(root), std::set<std::string>{"folder"});
  EXPECT_EQ(read_bytes(root / "folder" / "inside"), "i");

  // A NUL in the path gives ENOENT and leaves no temporary file behind.
  EXPECT_EQ(error_of(replace_file(stdfs::path((root / "x").string() + std::string("\0y", 2)), bytes_of("x"))),
            errc(std::errc::no_such_file_or_directory));
  EXPECT_EQ(names_in(root), std::set<std::string>{"folder"});
}

TEST_F(Fs, CreateIfMissingNeverReplacesWhatIsThere) {
  // Returns true when it wrote the file, with mode 0600.
  EXPECT_EQ(create_file_if_missing(root / "key", bytes_of("first")), true);
  EXPECT_EQ(mode_of(root / "key"), 0600u);
  // Returns false when something is already there, and leaves the first content untouched.
  EXPECT_EQ(create_file_if_missing(root / "key", bytes_of("second")), false);
  EXPECT_EQ(read_bytes(root / "key"), "first");

  write_bytes(root / "victim", "keep me");
  stdfs::create_symlink(root / "victim", root / "link");
  stdfs::create_symlink(root / "created", root / "dangling");
  // A link, even a dangling one, counts as something already there. It stays, its target is
  // unchanged, and nothing is created through it.
  EXPECT_EQ(create_file_if_missing(root / "link", bytes_of("x")), false);
  EXPECT_EQ(create_file_if_missing(root / "dangling", bytes_of("x")), false);
  EXPECT_TRUE(stdfs::is_symlink(root / "link"));
  EXPECT_EQ(read_bytes(root / "victim"), "keep me");
  EXPECT_FALSE(stdfs::exists(root / "created"));

  EXPECT_EQ(error_of(create_file_if_missing(root / "absent" / "key", bytes_of("x"))),
            errc(std::errc::no_such_file_or_directory));
  // Nothing was added beside the names made here.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"dangling", "key", "link", "victim"}));
}

// ---------------------------------------------------------------------------
// The folder held by descriptor

TEST_F(Fs, AFolderMakesFoldersAndFilesInsideItself) {
  // Opening a missing path gives ENOENT, and opening a file gives ENOTDIR.
  EXPECT_EQ(error_of(Folder::open(root / "missing")), errc(std::errc::no_such_file_or_directory));
  write_bytes(root / "file", "f");
  EXPECT_EQ(error_of(Folder::open(root / "file")), errc(std::errc::not_a_directory));

  auto top = Folder::open(root);
  ASSERT_TRUE(top);
  auto sub = top->open_or_create("sub", 0700);
  ASSERT_TRUE(sub);
  EXPECT_EQ(mode_of(root / "sub"), 0700u);
  // A second open_or_create opens the existing folder without error.
  EXPECT_TRUE(top->open_or_create("sub", 0700));  // an existing one is opened
  auto file = sub->create_file("a.txt", 0600);
  ASSERT_TRUE(file);
  ASSERT_TRUE(write_all(file->get(), bytes_of("content")));
  EXPECT_EQ(file->close(), std::error_code());
  EXPECT_EQ(read_bytes(root / "sub" / "a.txt"), "content");
  EXPECT_EQ(mode_of(root / "sub" / "a.txt"), 0600u);

  // An existing file is truncated.
  auto again = sub->create_file("a.txt", 0600);
  ASSERT_TRUE(again);
  ASSERT_TRUE(write_all(again->get(), bytes_of("x")));
  EXPECT_EQ(again->close(), std::error_code());
  EXPECT_EQ(read_bytes(root / "sub" / "a.txt"), "x");

  const auto st = sub->status();
  ASSERT_TRUE(st);
  EXPECT_TRUE(S_ISDIR(st->st_mode));
  // status on the held descriptor describes the same folder that the path names.
  EXPECT_EQ(st->st_ino, path_status(root / "sub")->st_ino);

  // A file in the folder's place gives ENOTDIR.
  EXPECT_EQ(error_of(top->open_or_create("file", 0700)), errc(std::errc::not_a_directory));
  // A name containing a NUL must not be cut short to the existing "sub" or "file".
  EXPECT_EQ(error_of(top->open_or_create(std::string("sub\0x", 5), 0700)), errc(std::errc::no_such_file_or_directory));
  EXPECT_EQ(error_of(top->create_file(std::string("file\0x", 6), 0600)), errc(std::errc::no_such_file_or_directory));
}

TEST_F(Fs, AFolderNeverGoesThroughAPlantedLink) {
  stdfs::create_directory(root / "elsewhere");
  write_bytes(root / "elsewhere" / "victim", "untouched");
  stdfs::create_directory(root / "shared");
  stdfs::create_directory_symlink(root / "elsewhere", root / "shared" / "folder-link");
  stdfs::create_symlink(root / "elsewhere" / "victim", root / "shared" / "file-link");
  stdfs::create_symlink(root / "elsewhere" / "created", root / "shared" / "dangling");

  auto shared = Folder::open(root / "shared");
  ASSERT_TRUE(shared);
  // A link to a folder is not entered: open_or_create gives ENOTDIR instead of using what it
  // points to.
  EXPECT_EQ(error_of(shared->open_or_create("folder-link", 0700)), errc(std::errc::not_a_directory));
  // create_file refuses a link with ELOOP, whether it points at a file or at nothing.
  EXPECT_EQ(error_of(shared->create_file("file-link", 0600)), errc(std::errc::too_many_symbolic_link_levels));
  EXPECT_EQ(error_of(shared->create_file("dangling", 0600)), errc(std::errc::too_many_symbolic_link_levels));
  EXPECT_EQ(read_bytes(root / "elsewhere" / "victim"), "untouched");
  // The outside folder still holds only its original file, unchanged.
  EXPECT_EQ(names_in(root / "elsewhere"), std::set<std::string>{"victim"});

  // The path a folder is opened by may pass through links: the user chose it.
  stdfs::create_directory_symlink(root / "shared", root / "chosen");
  EXPECT_TRUE(Folder::open(root / "chosen"));
}

}  // namespace
}  // namespace tessarindle::platform::fs
