/*
 * Uploads one file into the active graph. It first emits a "started" status, then takes a fresh
 * session and resolves the target graph under that session's generation, and uploads with retries.
 * An Auth failure leads to one renewal, stored only in the state and only for the same generation,
 * and then one more upload with the new access token. Success emits "complete" only while the
 * window is visible, and failure emits "failed" with its message. A failed emit ends the call with
 * that error, even after a successful upload.
 */
#include "commands/upload.hpp"

#include "commands/auth.hpp"
#include "commands/graphs.hpp"
#include "commands/session_secrets.hpp"
#include "log.hpp"
#include "platform/json/write.hpp"

namespace tessarindle::commands::upload {
namespace {

namespace upload_service = services::upload_service;

Result<void> send_status(platform::shell::AppHandle& app, UploadStatus status) {
  auto sent = app.emit("upload-status", to_json(status));
  if (!sent) return std::unexpected(app_error_from_shell_error(sent.error()));
  return {};
}

// The label appears only in the logs; no graph id means the built-in default graph.
std::string graph_label(const std::optional<std::string>& graph_id) { return graph_id.value_or("default"); }

}  // namespace

nlohmann::ordered_json to_json(const UploadStatus& status) {
  nlohmann::ordered_json j;
  j["kind"] = status.kind;
  j["filename"] = status.filename;
  // An absent message is written as JSON null, not left out.
  j["message"] = platform::json::value_or_null(status.message);
  return j;
}

std::string display_name(const std::string& file_path) {
  return upload_service::final_path_component(file_path).value_or("file");
}

Result<UploadTarget> resolve_upload_graph(SharedState& state, std::uint64_t generation) {
  // The list is loaded when it is empty or no graph is active.
  auto needs_load = state.lock([](AppState& s) { return s.graph_list.empty() || !s.active_graph; });
  if (!needs_load) return std::unexpected(needs_load.error());
  if (*needs_load) {
    if (auto loaded = graphs::list_graphs(state); !loaded) return std::unexpected(loaded.error());
  }
  auto target = state.lock([&](AppState& s) -> Result<UploadTarget> {
    // Checked in the same lock that reads the active graph, since list_graphs above may have run
    // under a newer session.
    if (s.session_generation != generation) return std::unexpected(auth::signed_out());
    if (!s.active_graph) return std::unexpected(AppError::graph("No graph selected."));
    std::optional<std::string> graph_id;
    // The id "default" stands for the built-in default graph and is sent as no id at all.
    if (s.active_graph->id != "default") graph_id = s.active_graph->id;
    return UploadTarget{std::move(graph_id), s.http_client, s.api_base_url};
  });
  if (!target) return std::unexpected(target.error());
  return std::move(*target);
}

Result<UploadResult> upload_file(SharedState& state, platform::shell::AppHandle& app, const std::string& file_path,
                                 bool window_visible) {
  const std::string name = display_name(file_path);
  // A failed emit ends the call before any session or network work.
  if (auto sent = send_status(app, {"started", name, std::nullopt}); !sent) return std::unexpected(sent.error());

  auto held = auth::ensure_fresh_session(state);
  if (!held) return std::unexpected(held.error());
  auto target = resolve_upload_graph(state, held->generation);
  if (!target) return std::unexpected(target.error());
  log::info("upload_started", {{"filename", name}, {"graph_id", graph_label(target->graph_id)}});

  auto uploaded = upload_service::upload_with_retries(file_path, target->client, target->base_url,
                                                      held->session.access_token, target->graph_id);
  // Only an Auth failure is retried, and only once; any other error goes straight to the failure
  // path below.
  if (!uploaded && uploaded.error().kind() == AppError::Kind::Auth) {
    log::warn("upload_auth_retry", {{"filename", name}});
    auto renewed =
        services::auth_service::auth_refresh(target->client, target->base_url, held->session.refresh_token);
    // A failed renewal returns its error without emitting a "failed" status.
    if (!renewed) return std::unexpected(renewed.error());
    // The renewed session goes into the state only, and only while the
    // session it renews is still the current one.
    if (auto stored = auth::store_renewed_session(state, *renewed, held->generation); !stored) {
      return std::unexpected(stored.error());
    }
    // The second attempt's outcome, success or failure, is final.
    uploaded = upload_service::upload_with_retries(file_path, target->client, target->base_url,
                                                   renewed->access_token, target->graph_id);
  }

  if (uploaded) {
    log::info("upload_completed", {{"filename", uploaded->filename},
                                   {"file_id", uploaded->file_id},
                                   {"graph_id", uploaded->graph_id},
                                   {"status", uploaded->status}});
    if (window_visible) {
      // A failed emit here returns an error even though the file was uploaded.
      if (auto sent = send_status(app, {"complete", name, std::nullopt}); !sent) return std::unexpected(sent.error());
    }
    return uploaded;
  }
  const AppError& error = uploaded.error();
  log::warn("upload_failed", {{"filename", name}, {"message", error.message()}});
  // The failure status is emitted whatever the window's visibility, unlike the completion status.
  if (auto sent = send_status(app, {"failed", name, error.message()}); !sent) return std::unexpected(sent.error());
  return std::unexpected(error);
}

}  // namespace tessarindle::commands::upload
