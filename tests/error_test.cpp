/*
 * Checks AppError: the exact JSON each variant sends to the page, the message text alone, and the
 * conversions from shell errors and from I/O error codes into typed errors.
 */
#include "error.hpp"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace tessarindle {
namespace {

struct JsonCase {
  AppError error;
  const char* expected;  // the exact text the page receives
};

// Keys come out in sorted order with only each variant's own fields; an empty path is kept as "".
TEST(AppErrorJson, KeysReachThePageSortedWithEachVariantsFields) {
  const JsonCase cases[] = {
      {AppError::auth("Please sign in again.", true), R"({"message":"Please sign in again.","recoverable":true,"type":"Auth"})"},
      {AppError::upload("Upload failed. Try again.", "a.pdf", true),
       R"({"filename":"a.pdf","message":"Upload failed. Try again.","recoverable":true,"type":"Upload"})"},
      {AppError::network("n"), R"({"message":"n","type":"Network"})"},
      {AppError::file("f", ""), R"({"message":"f","path":"","type":"File"})"},
      {AppError::graph("g"), R"({"message":"g","type":"Graph"})"},
      {AppError::internal("State lock failed"), R"({"message":"State lock failed","type":"Internal"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_json().dump(), c.expected);
  }
}

TEST(AppErrorText, IsTheMessageAlone) {
  const auto e = AppError::upload("Server doesn't recognize this file type.", "x.bin", false);
  EXPECT_EQ(e.message(), "Server doesn't recognize this file type.");
}

// A shell error becomes Internal, with "Application error: " put before its text.
TEST(AppErrorConversion, ShellErrorBecomesInternalWithLeadIn) {
  const auto e = app_error_from_shell_error("window not found");
  EXPECT_EQ(e.kind(), AppError::Kind::Internal);
  EXPECT_EQ(e.message(), "Application error: window not found");
}

// ENOENT and ENOTDIR map to the not-found text, EACCES and EPERM to the permissions text, and
// every other code to the generic text; the path is always empty.
TEST(AppErrorConversion, IoErrorsByKindWithEmptyPath) {
  const struct {
    int errnum;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found. It may have been moved or deleted."},
      {ENOTDIR, "File not found. It may have been moved or deleted."},
      {EACCES, "Can't read this file. Check its permissions."},
      {EPERM, "Can't read this file. Check its permissions."},
      {EBUSY, "Couldn't read this file."},
      {ETXTBSY, "Couldn't read this file."},
      {EIO, "Couldn't read this file."},
      {EISDIR, "Couldn't read this file."},
  };
  for (const auto& c : cases) {
    // Codes are built in the generic category, so they carry the raw errno values.
    const auto e = app_error_from_io_error(std::error_code(c.errnum, std::generic_category()));
    EXPECT_EQ(e.kind(), AppError::Kind::File) << c.errnum;
    EXPECT_EQ(e.message(), c.message) << c.errnum;
    EXPECT_EQ(e.to_json().at("path"), "") << c.errnum;
  }
}

// A real failed filesystem call, reported through ec without throwing, must yield the not-found
// text.
TEST(AppErrorConversion, IoErrorFromARealMissingFile) {
  std::error_code ec;
  (void)std::filesystem::file_size("/nonexistent/tessarindle/file.pdf", ec);
  EXPECT_EQ(app_error_from_io_error(ec).message(), "File not found. It may have been moved or deleted.");
}

}  // namespace
}  // namespace tessarindle
