// The benchmark's own child process: one upload by upload_with_retries.
#pragma once

#include <string>

namespace bench {

// Makes the HTTP client, notes the resident set size, uploads the file and
// prints "<RSS KiB before the upload> <seconds of the upload call> <size the
// server counted>" on one line. Gives the process's exit code.
int run_upload_client(const std::string& base_url, const std::string& path);

}  // namespace bench
