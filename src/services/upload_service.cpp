#include "services/upload_service.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "log.hpp"
#include "platform/fs/file_io.hpp"
#include "platform/json/write.hpp"
#include "platform/mime/mime.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "services/file_check.hpp"
#include "services/upload_answer.hpp"

namespace tessarindle::services::upload_service {
namespace {

namespace http = platform::http;

constexpr std::string_view kRoute = "/api/v1/files/upload";
constexpr std::string_view kOlderRoute = "/api/files/upload";
constexpr std::string_view kDefaultGraph = "default";
constexpr std::string_view kFallbackMime = "application/octet-stream";
// The waits after the first and the second failed attempt; a third failure is final.
constexpr std::array<std::chrono::seconds, 2> kWaits{std::chrono::seconds(2), std::chrono::seconds(5)};

// What every request of one call sends. The bytes are read once and sent by
// all of them from the same buffer.
struct Upload {
  http::Client& client;
  const std::string& base_url;
  const std::string& access_token;
  const std::optional<std::string>& graph_id;
  std::string filename;
  std::string mime;
  std::span<const std::byte> bytes;
};

std::string_view logged_graph(const std::optional<std::string>& graph_id) {
  return graph_id ? std::string_view(*graph_id) : kDefaultGraph;
}

// The first type the MIME table registers for the extension of the path's
// own file name, the one the file check accepted, even when that name is not
// UTF-8 and the part is sent as "unnamed".
std::string mime_text(std::string_view path) {
  const auto extension = file_check::file_extension(path);
  if (extension && platform::text::is_valid_utf8(*extension)) {
    if (auto type = platform::mime::first_type(*extension)) return std::string(*type);
  }
  return std::string(kFallbackMime);
}

Result<http::Response> send_upload_request(const Upload& upload, std::string_view endpoint) {
  if (!http::is_valid_mime_type(upload.mime)) return std::unexpected(AppError::internal("Couldn't prepare this file for upload."));
  http::Request request;
  request.method = "POST";
  request.url = upload.base_url + std::string(endpoint);
  request.bearer_token = upload.access_token;
  request.body = http::FilePart{"file", upload.filename, upload.mime, upload.bytes};
  request.unread_status = 404;
  if (upload.graph_id && *upload.graph_id != kDefaultGraph) request.headers.push_back({"X-Graph-Id", *upload.graph_id});

  auto response = upload.client.send(request);
  if (!response) return std::unexpected(app_error_from_http_error(response.error()));
  log::info("upload_http_response",
            {{"endpoint", endpoint}, {"status", response->status}, {"graph_id", logged_graph(upload.graph_id)}});
  return std::move(*response);
}

// One attempt: the versioned route, then the older one only after a 404. A
// request that fails outright ends the attempt.
Result<UploadResult> attempt_upload(const Upload& upload) {
  auto response = send_upload_request(upload, kRoute);
  if (!response) return std::unexpected(std::move(response).error());
  if (response->status == 404) {
    response = send_upload_request(upload, kOlderRoute);
    if (!response) return std::unexpected(std::move(response).error());
  }
  return read_upload_answer(*response, upload.filename, logged_graph(upload.graph_id));
}

bool worth_retrying(const AppError& error) {
  return error.kind() == AppError::Kind::Network || (error.kind() == AppError::Kind::Upload && error.recoverable());
}

}  // namespace

nlohmann::ordered_json to_json(const UploadResult& result) {
  nlohmann::ordered_json j;
  j["file_id"] = result.file_id;
  j["filename"] = result.filename;
  j["size_bytes"] = result.size_bytes;
  j["status"] = result.status;
  j["graph_id"] = result.graph_id;
  j["node_key"] = platform::json::value_or_null(result.node_key);
  return j;
}

std::optional<std::string> final_path_component(std::string_view path) {
  const auto name = file_check::file_name(path);
  if (!name || !platform::text::is_valid_utf8(*name)) return std::nullopt;
  return std::string(*name);
}

Result<UploadResult> upload_with_retries(const std::string& path, const std::shared_ptr<http::Client>& client,
                                         const std::string& base_url, const std::string& access_token,
                                         const std::optional<std::string>& graph_id) {
  std::string filename = final_path_component(path).value_or("unnamed");
  auto size = file_check::validate_upload_file(path);
  if (!size) return std::unexpected(std::move(size).error());
  // Read once, then sent by every request without a copy.
  const auto bytes = platform::fs::read_whole_file(path);
  if (!bytes) return std::unexpected(app_error_from_io_error(bytes.error()));
  std::string mime = mime_text(path);
  const Upload upload{*client, base_url, access_token, graph_id, std::move(filename), std::move(mime), *bytes};

  log::info("upload_prepared", {{"filename", upload.filename},
                                {"size_bytes", *size},
                                {"mime", upload.mime},
                                {"graph_id", logged_graph(graph_id)}});
  for (std::size_t attempt = 0;; ++attempt) {
    auto result = attempt_upload(upload);
    if (result || attempt == kWaits.size() || !worth_retrying(result.error())) return result;
    log::warn("upload_retrying",
              {{"filename", upload.filename}, {"attempt", attempt + 1}, {"message", result.error().message()}});
    platform::runtime::sleep_for(kWaits[attempt]);
  }
}

}  // namespace tessarindle::services::upload_service
