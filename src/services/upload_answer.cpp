/*
 * Turns the HTTP answer to one upload attempt into a result or an error. A 2xx answer goes through
 * the shared success decoder with a reader for four optional keys, and gaps are then filled with
 * defaults. Every other status maps to an auth or upload error, and its recoverable flag marks
 * whether it is worth another attempt.
 */
#include "services/upload_answer.hpp"

#include <cstdint>
#include <optional>

#include "log.hpp"
#include "platform/json/strict.hpp"
#include "services/success_answer.hpp"

namespace tessarindle::services::upload_service {
namespace {

namespace http = platform::http;
namespace json = platform::json;

// The 2xx answer's body; every key may be absent or null.
struct BackendUploadResponse {
  std::optional<std::string> file_id;
  std::optional<std::string> original_name;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> node_key;
};

// The field readers refuse a document that is not an object.
std::expected<BackendUploadResponse, std::string> read_backend_response(const json::Json& doc) {
  // Fields are read in order, and the first one that fails ends the reading with its reason; the
  // decoder turns that reason into an undecodable-body error.
  auto file_id = json::optional_string_field(doc, "file_id");
  if (!file_id) return std::unexpected(file_id.error());
  auto original_name = json::optional_string_field(doc, "original_name");
  if (!original_name) return std::unexpected(original_name.error());
  auto size_bytes = json::optional_u64_field(doc, "size_bytes");
  if (!size_bytes) return std::unexpected(size_bytes.error());
  auto node_key = json::optional_string_field(doc, "node_key");
  if (!node_key) return std::unexpected(node_key.error());
  return BackendUploadResponse{std::move(*file_id), std::move(*original_name), *size_bytes, std::move(*node_key)};
}

Result<UploadResult> read_success(const http::Response& response, const std::string& filename,
                                  std::string_view graph_id) {
  auto answer = success_answer::decode(response, read_backend_response);
  if (!answer) return std::unexpected(std::move(answer).error());
  // Absent values are logged as empty text or 0.
  log::info("upload_response_parsed", {{"filename", filename},
                                       {"file_id", answer->file_id.value_or("")},
                                       {"original_name", answer->original_name.value_or("")},
                                       {"size_bytes", answer->size_bytes.value_or(0)}});
  // A missing file_id becomes empty and a missing original_name becomes the local filename. The
  // status is always "processing", and node_key stays absent when the answer lacks it.
  return UploadResult{
      .file_id = std::move(answer->file_id).value_or(""),
      .filename = std::move(answer->original_name).value_or(filename),
      .size_bytes = answer->size_bytes.value_or(0),
      .status = "processing",
      .graph_id = std::string(graph_id),
      .node_key = std::move(answer->node_key),
  };
}

}  // namespace

Result<UploadResult> read_upload_answer(const http::Response& response, const std::string& filename,
                                        std::string_view graph_id) {
  const long status = response.status;
  const auto refused = [&](const char* message, bool recoverable) {
    return std::unexpected(AppError::upload(message, filename, recoverable));
  };
  // Statuses are checked in this order. For example, 503 gives the "wrong on our end" message,
  // marked recoverable, while 418 or 404 reaches the last line, also recoverable.
  if (status >= 200 && status <= 299) return read_success(response, filename, graph_id);
  // A 401 becomes an auth error rather than an upload error, carrying the shared session-expired
  // text.
  if (status == 401) return std::unexpected(AppError::auth(std::string(kSessionExpired), true));
  // Too large and unknown type are marked not recoverable, so the same bytes are not retried.
  if (status == 413) return refused("Server rejected the file because it's too large.", false);
  if (status == 415) return refused("Server doesn't recognize this file type.", false);
  if (status == 429) return refused("Too many uploads. Waiting a moment before retrying...", true);
  if (status >= 500 && status <= 599) return refused("Something went wrong on our end. Try again in a moment.", true);
  return refused("Upload failed. Try again.", true);
}

}  // namespace tessarindle::services::upload_service
