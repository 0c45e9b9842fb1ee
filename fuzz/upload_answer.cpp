// The upload answer reader on any status and body: only a 2xx answer is an
// upload, marked as processing in the graph it went to; a refusal names the
// file, and only the statuses worth another attempt say so.
#include <cstddef>
#include <cstdint>
#include <string>

#include "answer_input.hpp"
#include "check.hpp"
#include "platform/json/strict.hpp"
#include "services/upload_answer.hpp"

namespace {

using tessarindle::AppError;
using tessarindle::fuzz::require;
using tessarindle::platform::json::Json;

const std::string kFilename = "report.pdf";
constexpr std::string_view kGraph = "g-1";

// Too large and of an unknown type stay so on another attempt.
bool refusal_is_final(long status) { return status == 413 || status == 415; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = tessarindle::fuzz::answer_from_input(data, size);
  const auto result = tessarindle::services::upload_service::read_upload_answer(answer, kFilename, kGraph);
  if (!result) {
    const AppError& error = result.error();
    if (tessarindle::fuzz::is_success(answer.status)) {
      require(error.kind() == AppError::Kind::Network, "an unreadable success body fails as its request would");
    } else if (answer.status == 401) {
      require(error.kind() == AppError::Kind::Auth, "a 401 ends the session");
    } else {
      require(error.kind() == AppError::Kind::Upload && error.filename() == kFilename, "a refusal names the file");
      require(error.recoverable() != refusal_is_final(answer.status), "only a passing refusal is retried");
    }
    return 0;
  }
  require(tessarindle::fuzz::is_success(answer.status), "only a 2xx answer is an upload");
  require(result->status == "processing" && result->graph_id == kGraph, "an upload is processing in its graph");
  const Json doc = Json::parse(answer.body);
  const auto name = doc.find("original_name");
  require(result->filename == (name == doc.end() || name->is_null() ? kFilename : name->get<std::string>()),
          "the stored name, else the file's own");
  (void)tessarindle::services::upload_service::to_json(*result).dump();  // the page's text of it
  return 0;
}
