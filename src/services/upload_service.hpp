// Sends one local file to the backend's upload route and reads its answer,
// with up to three attempts and the older route as a fallback after a 404.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/http/client.hpp"

namespace tessarindle::services::upload_service {

struct UploadResult {
  std::string file_id;
  std::string filename;
  std::uint64_t size_bytes = 0;
  std::string status;
  std::string graph_id;
  std::optional<std::string> node_key;

  bool operator==(const UploadResult&) const = default;
};

// {"file_id", "filename", "size_bytes", "status", "graph_id", "node_key"} in
// this order; node_key null when there is none.
nlohmann::ordered_json to_json(const UploadResult& result);

// The path's last component when it has one and it is valid UTF-8. Empty
// components and "." steps are skipped, so "a/b/" and "a/b/." give "b"; a
// path ending in "..", a bare root and the empty path have none.
std::optional<std::string> final_path_component(std::string_view path);

// Checks and reads the file at `path`, then posts it to the backend as the
// multipart field "file", trying up to three times. `graph_id` absent means
// the built-in default graph. Gives the file check's error unchanged, a File
// error when the file cannot be read, or the error of the last attempt.
Result<UploadResult> upload_with_retries(const std::string& path, const std::shared_ptr<platform::http::Client>& client,
                                         const std::string& base_url, const std::string& access_token,
                                         const std::optional<std::string>& graph_id);

}  // namespace tessarindle::services::upload_service
