#include "lib.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "commands/graphs.hpp"
#include "commands/opened_files.hpp"
#include "log.hpp"

namespace tessarindle {
namespace {

using Json = nlohmann::ordered_json;

Json encode(const services::graph_service::GraphSummary& g) { return services::graph_service::to_json(g); }
Json encode(const std::string& s) { return s; }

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
    call.reply.reject(result.error().to_json().dump());
  } else if constexpr (std::is_void_v<T>) {
    call.reply.resolve("null");
  } else {
    call.reply.resolve(encode(*result).dump());
  }
}

void reject_argument(CommandCall& call, const std::string& text) { call.reply.reject(nlohmann::json(text).dump()); }

// Each runs inside the command's own task.
using Handler = void (*)(SharedState&, CommandCall&);

void run_get_active_graph(SharedState& state, CommandCall& call) {
  answer(call, commands::graphs::get_active_graph(state));
}

void run_set_active_graph(SharedState& state, CommandCall& call) {
  auto graph_id = string_arg(call, "graphId");
  if (!graph_id) return reject_argument(call, graph_id.error());
  answer(call, commands::graphs::set_active_graph(state, *graph_id));
}

void run_drain_opened_files(SharedState& state, CommandCall& call) {
  answer(call, commands::opened_files::drain_opened_files(state));
}

struct Command {
  std::string_view name;
  Handler handler;
};

constexpr std::array kCommands{
    Command{"get_active_graph", run_get_active_graph},
    Command{"set_active_graph", run_set_active_graph},
    Command{"drain_opened_files", run_drain_opened_files},
};

// Command names are 5 to 19 bytes long; nothing outside that can match.
constexpr std::size_t kShortestName = 5;
constexpr std::size_t kLongestName = 19;

Handler find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Command& c : kCommands) {
    if (c.name == name) return c.handler;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(CommandContext& context, CommandCall call) {
  Handler handler = find_command(call.name);
  if (handler == nullptr) return false;
  context.runtime.spawn([&state = context.state, handler, call = std::move(call)]() mutable { handler(state, call); });
  return true;
}

int run() {
  // 1-3: the log folder and file.
  auto sink = log::open_log_file(log::log_folder());
  if (!sink) {
    std::fprintf(stderr, "tessarindle: cannot initialise the log file: %s\n", sink.error().c_str());
    return 101;
  }
  // 4-5: the writer thread and the process-wide logger.
  auto logger = log::Logger::start(std::move(*sink));
  if (!logger) {
    std::fprintf(stderr, "tessarindle: cannot start the log writer thread: %s\n", logger.error().c_str());
    return 101;
  }
  log::install(logger->get());
  // 6: the start event.
  log::info("tessarindle_started", {{"version", "1.0.0"}});
  // 7: the shared state.
  auto state = AppState::create();
  if (!state) {
    std::fprintf(stderr, "tessarindle: cannot create the HTTP client: %s\n", state.error().c_str());
    return 101;
  }
  // The window shell is not part of this build yet.
  std::fprintf(stderr, "tessarindle: no window shell in this build\n");
  logger->get()->flush();
  log::install(nullptr);
  return 0;
}

}  // namespace tessarindle
