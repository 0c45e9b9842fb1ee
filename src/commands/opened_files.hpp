// The list of file paths waiting to be uploaded.
#pragma once

#include <string>
#include <vector>

#include "error.hpp"
#include "state.hpp"

namespace tessarindle::commands::opened_files {

// Appends `paths`, in order, to the waiting list.
Result<void> add_opened_files(SharedState& state, std::vector<std::string> paths);

// Hands out every waiting path, in order, and empties the list.
Result<std::vector<std::string>> drain_opened_files(SharedState& state);

}  // namespace tessarindle::commands::opened_files
