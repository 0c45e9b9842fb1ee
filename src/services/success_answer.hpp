// The body of a backend's success answer as a record: read as text, parsed by
// the strict JSON reader, then made into the record by the caller's reader.
// A body that broke off fails as its request would; one that cannot be
// decoded fails as an unreadable success body (app_error_from_http_error).
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "error.hpp"
#include "platform/http/client.hpp"
#include "platform/json/strict.hpp"

namespace tessarindle::services::success_answer {

// The body's JSON document.
Result<platform::json::Json> document_of(const platform::http::Response& answer);

// The error of a success body that is JSON but not the record; `reason` is for diagnostics only.
AppError undecodable_body(std::string reason);

// `read` makes the record of the document or says why it cannot, as a
// std::expected<Record, std::string>.
template <class Read>
auto decode(const platform::http::Response& answer, Read&& read)
    -> Result<typename std::invoke_result_t<Read&, const platform::json::Json&>::value_type> {
  auto doc = document_of(answer);
  if (!doc) return std::unexpected(std::move(doc).error());
  auto record = read(std::as_const(*doc));
  if (!record) return std::unexpected(undecodable_body(std::move(record).error()));
  return std::move(*record);
}

}  // namespace tessarindle::services::success_answer
