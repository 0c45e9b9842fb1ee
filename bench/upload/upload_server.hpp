// The upload route in a process of its own, so that the server's memory is
// never counted as the client's. POST /api/v1/files/upload reads the
// multipart body as it arrives, keeps only the byte count of the part "file"
// and answers 200 with {"file_id", "original_name", "size_bytes"}.
#pragma once

#include <string>

#include <sys/types.h>

namespace bench {

inline constexpr const char* kUploadRoute = "/api/v1/files/upload";

struct UploadServer {
  pid_t pid = -1;
  int port = -1;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Forks the server onto 127.0.0.1 and returns once it listens. Call it while
// the process has one thread. The server dies with its parent.
UploadServer start_upload_server();

// Ends the server and reaps it.
void stop(const UploadServer& server);

}  // namespace bench
