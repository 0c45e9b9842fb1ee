// The program's one error type and the conversions from the layers below.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tessarindle {

namespace platform::http {
class HttpError;
}

class AppError {
 public:
  enum class Kind { Auth, Upload, Network, File, Graph, Internal };

  static AppError auth(std::string message, bool recoverable);
  static AppError upload(std::string message, std::string filename, bool recoverable);
  static AppError network(std::string message);
  static AppError file(std::string message, std::string path);
  static AppError graph(std::string message);
  static AppError internal(std::string message);

  Kind kind() const { return kind_; }
  // The text form: the message alone.
  const std::string& message() const { return message_; }
  // Meaningful for Upload only.
  const std::string& filename() const { return filename_; }
  // Meaningful for File only.
  const std::string& path() const { return path_; }
  // Meaningful for Auth and Upload only.
  bool recoverable() const { return recoverable_; }

  // "Auth", "Upload", ...
  std::string_view type_name() const;

  // The object the page receives: "type" plus the variant's own fields,
  // keys in ascending order.
  nlohmann::json to_json() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::string filename_;
  std::string path_;
  bool recoverable_ = false;
};

template <class T>
using Result = std::expected<T, AppError>;

inline constexpr std::string_view kCantReach = "Can't reach Tessarindle. Check your internet connection.";
inline constexpr std::string_view kInterrupted = "Upload interrupted. Check your connection and try again.";
inline constexpr std::string_view kSessionExpired = "Your session has expired. Please sign in again.";
inline constexpr std::string_view kFileNotFound = "File not found. It may have been moved or deleted.";

// A failure reported by the window shell (events, tray).
AppError app_error_from_shell_error(std::string_view shell_error_text);
// Any failure of the HTTP client, including an unreadable success body.
AppError app_error_from_http_error(const platform::http::HttpError& error);
// Any file-system failure; the path is left empty.
AppError app_error_from_io_error(const std::error_code& error);

}  // namespace tessarindle
