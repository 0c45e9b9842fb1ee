/*
 * Reads a success answer's body and parses it strictly. A body that cannot be read keeps its HTTP
 * error. A parse failure becomes the same Body-cause error that decode gives for a record that
 * does not fit.
 */
#include "services/success_answer.hpp"

namespace tessarindle::services::success_answer {

namespace http = platform::http;

Result<platform::json::Json> document_of(const http::Response& answer) {
  auto body = answer.read_body();
  if (!body) return std::unexpected(app_error_from_http_error(body.error()));
  auto doc = platform::json::parse_strict(*body);
  if (!doc) return std::unexpected(undecodable_body(std::move(doc).error()));
  return std::move(*doc);
}

AppError undecodable_body(std::string reason) {
  return app_error_from_http_error(http::HttpError(http::HttpError::Cause::Body, std::move(reason)));
}

}  // namespace tessarindle::services::success_answer
