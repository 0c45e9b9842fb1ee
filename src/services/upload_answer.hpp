// Reading the backend's answer that ends one upload attempt.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/http/client.hpp"
#include "services/upload_service.hpp"

namespace tessarindle::services::upload_service {

// The outcome of the answer to the upload of `filename` into the graph
// `graph_id` (as the result names it). Only a 2xx body is read; every key of
// it may be absent or null.
Result<UploadResult> read_upload_answer(const platform::http::Response& response, const std::string& filename,
                                        std::string_view graph_id);

}  // namespace tessarindle::services::upload_service
