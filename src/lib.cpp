#include "lib.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/auth.hpp"
#include "commands/expansions_hold.hpp"
#include "commands/graphs.hpp"
#include "commands/opened_files.hpp"
#include "commands/upload.hpp"
#include "commands/upload_paths.hpp"
#include "context/app_context.hpp"
#include "context/assets.hpp"
#include "log.hpp"
#include "platform/shell/command_line.hpp"
#include "platform/system/env.hpp"
#include "tray.hpp"
#include "version.hpp"

namespace tessarindle {
namespace {

using Json = nlohmann::ordered_json;

Json encode(const services::graph_service::GraphSummary& g) { return services::graph_service::to_json(g); }
Json encode(const commands::auth::SessionUser& u) { return commands::auth::to_json(u); }
Json encode(const std::string& s) { return s; }
Json encode(const services::upload_service::UploadResult& r) { return services::upload_service::to_json(r); }

template <class T>
Json encode(const std::optional<T>& v) {
  return v ? encode(*v) : Json(nullptr);
}

template <class T>
Json encode(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(encode(item));
  return out;
}

template <class T>
void answer(CommandCall& call, const Result<T>& result) {
  if (!result) {
    call.reply.reject(result.error().to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if constexpr (std::is_void_v<T>) {
    call.reply.resolve("null");
  } else {
    // Paths need not be UTF-8: such bytes reach the page replaced, never as a failure.
    call.reply.resolve(encode(*result).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

void reject_argument(CommandCall& call, const std::string& text) { call.reply.reject(nlohmann::json(text).dump()); }

// Each runs inside the command's own task.
using Handler = void (*)(const CommandContext&, CommandCall&);

void run_login(const CommandContext& context, CommandCall& call) {
  auto email = string_arg(call, "email");
  if (!email) return reject_argument(call, email.error());
  auto password = string_arg(call, "password");
  if (!password) return reject_argument(call, password.error());
  answer(call, commands::auth::login(context.state, *email, *password));
}

void run_logout(const CommandContext& context, CommandCall& call) {
  answer(call, commands::auth::logout(context.state, context.runtime));
}

void run_check_session(const CommandContext& context, CommandCall& call) {
  answer(call, commands::auth::check_session(context.state));
}

void run_saved_email(const CommandContext&, CommandCall& call) { answer(call, commands::auth::saved_email()); }

void run_list_graphs(const CommandContext& context, CommandCall& call) { answer(call, commands::graphs::list_graphs(context.state)); }

void run_get_active_graph(const CommandContext& context, CommandCall& call) {
  answer(call, commands::graphs::get_active_graph(context.state));
}

void run_set_active_graph(const CommandContext& context, CommandCall& call) {
  auto graph_id = string_arg(call, "graphId");
  if (!graph_id) return reject_argument(call, graph_id.error());
  answer(call, commands::graphs::set_active_graph(context.state, *graph_id));
}

void run_drain_opened_files(const CommandContext& context, CommandCall& call) {
  answer(call, commands::opened_files::drain_opened_files(context.state));
}

void run_expand_upload_paths(const CommandContext&, CommandCall& call) {
  auto paths = string_list_arg(call, "paths");
  if (!paths) return reject_argument(call, paths.error());
  answer(call, commands::upload::expand_upload_paths(*paths));
}

void run_upload_file(const CommandContext& context, CommandCall& call) {
  auto file_path = string_arg(call, "filePath");
  if (!file_path) return reject_argument(call, file_path.error());
  auto window_visible = bool_arg(call, "windowVisible");
  if (!window_visible) return reject_argument(call, window_visible.error());
  answer(call, commands::upload::upload_file(context.state, *context.app, *file_path, *window_visible));
}

struct Command {
  std::string_view name;
  Handler handler;
  bool takes_arguments;
};

constexpr std::array kCommands{
    Command{"login", run_login, true},
    Command{"logout", run_logout, false},
    Command{"check_session", run_check_session, false},
    Command{"saved_email", run_saved_email, false},
    Command{"list_graphs", run_list_graphs, false},
    Command{"get_active_graph", run_get_active_graph, false},
    Command{"set_active_graph", run_set_active_graph, true},
    Command{"drain_opened_files", run_drain_opened_files, false},
    Command{"expand_upload_paths", run_expand_upload_paths, true},
    Command{"upload_file", run_upload_file, true},
};

// Command names are 5 to 19 bytes long; nothing outside that can match.
constexpr std::size_t kShortestName = 5;
constexpr std::size_t kLongestName = 19;

const Command* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(CommandContext& context, CommandCall call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  // A command without page arguments never looks at them: release them now.
  if (!command->takes_arguments) call.arguments = nullptr;
  context.runtime.spawn([context, handler = command->handler, call = std::move(call)]() mutable {
    handler(context, call);
  });
  return true;
}

void handle_window_event(const std::shared_ptr<platform::shell::AppHandle>& app,
                         const platform::shell::WindowEvent& event) {
  if (event.kind != platform::shell::WindowEventKind::CloseRequested) return;
  log::info("main_window_closed_exiting");
  app->exit(0);
}

void handle_opened_paths(SharedState& state, platform::shell::AppHandle& app, std::vector<std::string> paths,
                         bool from_another_start) {
  if (paths.empty()) return;
  const std::size_t count = paths.size();
  if (auto added = commands::opened_files::add_opened_files(state, std::move(paths)); !added) {
    log::warn("opened_files_add_failed", {{"error", added.error().message()}});
    return;
  }
  log::info("opened_files_added", {{"count", count}, {"from", from_another_start ? "another_start" : "command_line"}});
  if (from_another_start) {
    if (auto sent = app.emit("opened-files-ready", nullptr); !sent) {
      log::warn("opened_files_event_failed", {{"error", sent.error()}});
    }
  }
}

namespace {

namespace shell = platform::shell;
using ContextResult = std::expected<context::AppContext, std::string>;

// The process ends without running destructors: threads may be running.
[[noreturn]] void fail(log::Logger* logger, const std::string& report) {
  if (logger != nullptr) logger->flush();
  std::fprintf(stderr, "tessarindle: %s\n", report.c_str());
  std::_Exit(101);
}

constexpr const char* kUsage =
    "Usage: tessarindle [OPTION]... [FILE]...\n"
    "Signs you in to Tessarindle and uploads each FILE (the files inside a zip\n"
    "archive) into the memory graph you choose. While the program runs, a later\n"
    "start hands its FILEs to the running window and ends.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end the options: each argument after it is a FILE, even one\n"
    "                 that begins with \"-\"\n";

// The paths that the command line names. --help and --version answer on
// standard output and end the start, an unknown option is refused on
// standard error with status 2 (as getopt's programs do): all before the
// log, the session bus or a window, so no running program hears of them.
std::vector<const char*> paths_to_open(std::span<const char* const> arguments) {
  auto line = shell::parse_command_line(arguments);
  if (auto* open = std::get_if<shell::OpenPaths>(&line)) return std::move(open->paths);
  if (std::holds_alternative<shell::ShowHelp>(line)) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (std::holds_alternative<shell::ShowVersion>(line)) {
    std::printf("Tessarindle %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    std::exit(0);
  }
  std::fprintf(stderr, "tessarindle: unknown option '%s' (see tessarindle --help)\n",
               std::get<shell::UnknownOption>(line).option.c_str());
  std::exit(2);
}

void* build_context(void* result) {
  *static_cast<std::optional<ContextResult>*>(result) = context::build_app_context(context::embedded_assets());
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it.
ContextResult build_context_on_thread(log::Logger* logger) {
  constexpr std::size_t kStackBytes = 8'388'608;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failure = pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_t thread;
  std::optional<ContextResult> result;
  if (failure == 0) failure = pthread_create(&thread, &attributes, build_context, &result);
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    fail(logger, std::string("cannot create a thread with an 8 MiB stack: ") + std::strerror(failure));
  }
  pthread_setname_np(thread, "tessarindle-ctx");
  pthread_join(thread, nullptr);
  return std::move(*result);
}

shell::WindowSettings window_settings(const context::WindowConfig& w) {
  shell::WindowSettings s;
  s.label = w.label;
  s.title = w.title;
  s.url = w.url;
  s.width = w.width;
  s.height = w.height;
  s.min_width = w.min_width;
  s.min_height = w.min_height;
  s.center = w.center;
  s.maximizable = w.maximizable;
  s.resizable = w.resizable;
  s.visible = w.visible;
  s.focus = w.focus;
  s.drag_drop = w.drag_drop_enabled;
  return s;
}

TrayLook tray_look(const context::AppContext& app) {
  const context::Image& image = app.tray_icon;
  return {{static_cast<int>(image.width), static_cast<int>(image.height), image.rgba},
          app.identity.product_name,
          app.tray.tooltip};
}

shell::RgbaImage rgba_image(const context::Image& image) {
  return {static_cast<int>(image.width), static_cast<int>(image.height), image.rgba};
}

// What the shell takes from the application context: the window, its icon,
// the page files and the permissions of the page's platform calls.
void configure_from_context(shell::ShellConfig& config, const context::AppContext& app) {
  config.window = window_settings(app.window);
  config.window_icon = rgba_image(app.default_window_icon);
  config.serve = [&app](std::string_view path) -> std::optional<shell::SchemeResponse> {
    auto asset = context::serve_asset(*app.assets, app.csp, path);
    if (!asset) return std::nullopt;
    return shell::SchemeResponse{std::move(asset->body), std::move(asset->content_type), std::move(asset->headers)};
  };
  config.allow = [&app](std::string_view key, std::string_view label, bool local_origin) {
    return app.permissions.allows(key, label, local_origin);
  };
  config.application_id = app.identity.identifier;
}

}  // namespace

void run(int argc, const char* const* argv) {
  const std::span arguments(argv, static_cast<std::size_t>(argc));
  const std::vector<const char*> given_paths = paths_to_open(arguments.subspan(std::min<std::size_t>(arguments.size(), 1)));

  // 1-3: the log folder and file.
  auto sink = log::open_log_file(log::log_folder());
  if (!sink) fail(nullptr, "cannot initialise the log file: " + sink.error());
  // 4-5: the writer thread and the process-wide logger. Neither is ever
  // released: the process ends without returning here.
  auto logger = log::Logger::start(std::move(*sink));
  if (!logger) fail(nullptr, "cannot start the log writer thread: " + logger.error());
  log::Logger& log_writer = **logger;
  log::install(&log_writer);
  // 6: the start event.
  log::info("tessarindle_started", {{"version", kVersion}});

  // 7: the shell's configuration. The file dialog and the notification grant
  // are the shell's own; the program adds its state, its dispatcher and its
  // hooks.
  auto app_state = AppState::create();
  if (!app_state) fail(&log_writer, "cannot create the HTTP client: " + app_state.error());
  SharedState state(std::move(*app_state));
  auto& runtime = *new platform::runtime::Runtime();  // lives until the process ends
  shell::ShellConfig config;
  config.handle_command = [&state, &runtime](const std::shared_ptr<shell::AppHandle>& app, shell::Call call) {
    CommandContext context{state, runtime, app};
    return dispatch_command(context, std::move(call));
  };
  config.open_paths = [&state](const std::shared_ptr<shell::AppHandle>& app, std::vector<std::string> paths,
                               bool from_another_start) {
    handle_opened_paths(state, *app, std::move(paths), from_another_start);
  };
  config.on_window_event = handle_window_event;
  // The last lines, such as the one of a close request, still reach the file.
  config.before_exit = [&log_writer] { log_writer.flush(); };
  config.allow_automation = platform::env::get("TESSARINDLE_AUTOMATION") == "1";
  // The paths, made absolute here: a later start hands them to the running
  // program, whose current folder may be another.
  auto paths = shell::absolute_paths(given_paths);
  if (!paths) fail(&log_writer, paths.error());
  config.paths = std::move(*paths);

  // 8: the application context, on its own thread.
  auto app = build_context_on_thread(&log_writer);
  if (!app) fail(&log_writer, "building the application context failed: " + app.error());
  configure_from_context(config, *app);
  config.setup = [&state, &runtime,
                  &context = *app](const std::shared_ptr<shell::AppHandle>& handle) -> std::expected<void, std::string> {
    // Only a start that runs a window gets here (a later start on the same
    // session bus hands its paths over). The window holds the expansion
    // folders before it can expand anything, and removes what earlier runs
    // left when no other window of the user runs, in any session.
    if (auto hold = commands::upload::ExpansionsHold::take()) {
      auto& held = *new commands::upload::ExpansionsHold(std::move(*hold));  // held until the process ends
      runtime.spawn([&held, started = std::chrono::system_clock::now()] { held.settle(started); });
    }
    auto built = setup_tray(CommandContext{state, runtime, handle}, tray_look(context));
    if (!built) return std::unexpected(built.error().message());
    return {};
  };

  // 9: the application, registered on the session bus: the first start of
  // the session is the primary instance, a later one a remote instance;
  // without a bus, every start is a primary instance of its own.
  auto built = shell::Shell::build(std::move(config));
  if (!built) fail(&log_writer, "building the application failed: " + built.error());

  // 10: the window, the setup hook and the event loop, which never return;
  // a remote instance hands its paths to the primary one and ends instead.
  (*built)->run();
}

}  // namespace tessarindle
