// Uploading one local file into the active graph, with status events.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/shell/app_handle.hpp"
#include "services/upload_service.hpp"
#include "state.hpp"

namespace tessarindle::commands::upload {

using services::upload_service::UploadResult;

// The payload of the "upload-status" event.
struct UploadStatus {
  std::string kind;  // "started", "complete" or "failed"
  std::string filename;
  std::optional<std::string> message;
};

nlohmann::ordered_json to_json(const UploadStatus& status);

// The file's name as the events show it: its final path component, "file"
// when it has none.
std::string display_name(const std::string& file_path);

// The graph id to send (none for the built-in default graph), with copies of
// the client and the base URL; loads the graph list first when needed. Fails
// as signed out when a sign-in or sign-out came since the session of
// `generation` was taken, so that no graph is sent with another's token.
struct UploadTarget {
  std::optional<std::string> graph_id;
  std::shared_ptr<platform::http::Client> client;
  std::string base_url;
};
Result<UploadTarget> resolve_upload_graph(SharedState& state, std::uint64_t generation);

Result<UploadResult> upload_file(SharedState& state, platform::shell::AppHandle& app, const std::string& file_path,
                                 bool window_visible);

}  // namespace tessarindle::commands::upload
