/*
 * Builds AppError values through named factories, each setting the kind, the message and only the
 * extra fields that kind uses, leaving the rest empty and recoverable false. to_json turns an
 * error into the page's object, and the converters map shell, HTTP-client and file-system failures
 * onto Internal, Network and File errors with fixed user-facing messages.
 */
#include "error.hpp"

#include <cerrno>

#include "platform/http/client.hpp"

namespace tessarindle {

AppError AppError::auth(std::string message, bool recoverable) {
  AppError e(Kind::Auth, std::move(message));
  e.recoverable_ = recoverable;
  return e;
}

AppError AppError::upload(std::string message, std::string filename, bool recoverable) {
  AppError e(Kind::Upload, std::move(message));
  e.filename_ = std::move(filename);
  e.recoverable_ = recoverable;
  return e;
}

AppError AppError::network(std::string message) { return AppError(Kind::Network, std::move(message)); }

AppError AppError::file(std::string message, std::string path) {
  AppError e(Kind::File, std::move(message));
  e.path_ = std::move(path);
  return e;
}

AppError AppError::graph(std::string message) { return AppError(Kind::Graph, std::move(message)); }

AppError AppError::internal(std::string message) { return AppError(Kind::Internal, std::move(message)); }

std::string_view AppError::type_name() const {
  switch (kind_) {
    case Kind::Auth: return "Auth";
    case Kind::Upload: return "Upload";
    case Kind::Network: return "Network";
    case Kind::File: return "File";
    case Kind::Graph: return "Graph";
    case Kind::Internal: return "Internal";
  }
  // Reached only for a kind_ value outside the named enumerators.
  return "Internal";
}

nlohmann::json AppError::to_json() const {
  // nlohmann::json keeps object keys sorted, which is the order the page receives.
  nlohmann::json j = {{"type", type_name()}, {"message", message_}};
  // Adds only the kind's own fields: a File error gives keys message, path and type.
  switch (kind_) {
    case Kind::Auth: j["recoverable"] = recoverable_; break;
    case Kind::Upload:
      j["filename"] = filename_;
      j["recoverable"] = recoverable_;
      break;
    case Kind::File: j["path"] = path_; break;
    case Kind::Network:
    case Kind::Graph:
    case Kind::Internal: break;
  }
  return j;
}

AppError app_error_from_shell_error(std::string_view shell_error_text) {
  return AppError::internal("Application error: " + std::string(shell_error_text));
}

AppError app_error_from_http_error(const platform::http::HttpError& error) {
  // A timeout or failed connect means the server was never reached; any other HTTP failure is
  // reported as an interrupted upload.
  const bool unreachable = error.is_timeout() || error.is_connect();
  return AppError::network(std::string(unreachable ? kCantReach : kInterrupted));
}

AppError app_error_from_io_error(const std::error_code& error) {
  // Comparing with std::errc matches by error condition, so a system-category ENOENT or ENOTDIR
  // lands here; unlisted codes fall through to the generic read message.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    return AppError::file(std::string(kFileNotFound), "");
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return AppError::file("Can't read this file. Check its permissions.", "");
  }
  return AppError::file("Couldn't read this file.", "");
}

}  // namespace tessarindle
