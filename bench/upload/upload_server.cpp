/*
 * Forks a child that serves the upload route on a loopback port the system picks and writes that
 * port into a pipe. The parent blocks on that pipe, so start_upload_server returns only after the
 * bind. stop then ends the child and reaps it. The route takes the multipart body through the
 * content reader's callbacks and adds up the length of the "file" part without keeping the bytes.
 */
#include "upload_server.hpp"

#include <csignal>
#include <cstdint>
#include <stdexcept>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace bench {
namespace {

void upload_route(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& read) {
  if (!request.is_multipart_form_data()) {
    response.status = 400;
    return;
  }
  std::string filename;
  std::uint64_t size = 0;
  bool in_file = false;
  // The first callback runs at each part header and the second at each chunk of it. Resetting
  // in_file at each part keeps other parts out of the count.
  read(
      [&](const httplib::MultipartFormData& part) {
        in_file = part.name == "file";
        if (in_file) filename = part.filename;
        return true;
      },
      [&](const char*, std::size_t length) {
        if (in_file) size += length;
        return true;
      });
  // For the 50 MiB file, size_bytes is 52428800, the number run_ours checks against kFileSize.
  const nlohmann::json answer = {{"file_id", "bench"}, {"original_name", filename}, {"size_bytes", size}};
  response.set_content(answer.dump(), "application/json");
}

// PR_SET_PDEATHSIG has the kernel kill this child when its parent dies.
[[noreturn]] void serve(int report) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  httplib::Server server;
  server.Post(kUploadRoute, upload_route);
  // The answer's header and body go out in two writes: without this the body
  // waits for the client's delayed acknowledgement of the header.
  server.set_tcp_nodelay(true);
  const int port = server.bind_to_any_port("127.0.0.1");
  // _exit skips the destructors and atexit handlers that the fork copied from the parent.
  if (::write(report, &port, sizeof port) != sizeof port) ::_exit(1);
  ::close(report);
  server.listen_after_bind();
  ::_exit(0);
}

}  // namespace

UploadServer start_upload_server() {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(ready[0]);
    serve(ready[1]);
  }
  ::close(ready[1]);
  int port = -1;
  // If the child dies first, the write end closes, read returns 0 and told is false.
  const bool told = ::read(ready[0], &port, sizeof port) == sizeof port;
  ::close(ready[0]);
  if (!told || port <= 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("the upload server could not listen on 127.0.0.1");
  }
  return UploadServer{pid, port};
}

void stop(const UploadServer& server) {
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
}

}  // namespace bench
