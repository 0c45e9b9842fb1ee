// An application handle that records the events sent through it and the
// operations asked of windows.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/app_handle.hpp"

namespace tessarindle::test_support {

// emit, operate_window, fail_with and the two readers of what was recorded share one mutex, so
// calls from other threads can be recorded and read.
class RecordingAppHandle final : public platform::shell::AppHandle {
 public:
  // The failure check comes before recording, so a failing emit records nothing. Payloads are
  // stored as dumped text for plain string comparison.
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (fail_with_) return std::unexpected(*fail_with_);
    events_.emplace_back(std::string(event), payload.dump());
    return {};
  }
  void operate_window(std::string_view label, std::vector<platform::shell::WindowOperation> operations) override {
    std::lock_guard lock(mutex_);
    window_operations_.emplace_back(std::string(label), std::move(operations));
  }
  void exit(int code) override { exit_code_ = code; }

  // From now on every emit fails with `text`.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    fail_with_ = std::move(text);
  }
  // Returns a copy taken under the lock, so the caller can inspect it while other threads keep
  // emitting.
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  using WindowOperations = std::pair<std::string, std::vector<platform::shell::WindowOperation>>;
  std::vector<WindowOperations> window_operations() {
    std::lock_guard lock(mutex_);
    return window_operations_;
  }
  // Empty until exit has been called. Each later call overwrites the code.
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  std::mutex mutex_;
  std::optional<std::string> fail_with_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<WindowOperations> window_operations_;
  std::optional<int> exit_code_;
};

}  // namespace tessarindle::test_support
