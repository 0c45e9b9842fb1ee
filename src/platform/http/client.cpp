#include "platform/http/client.hpp"

#include <array>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "platform/http/curl_cause.hpp"
#include "platform/http/curl_handles.hpp"
#include "platform/http/keep_alive.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/request_check.hpp"
#include "platform/http/response_reader.hpp"
#include "platform/http/root_certificates.hpp"

namespace tessarindle::platform::http {

namespace {

constexpr long kMaxRedirects = 10;

CURLcode init_curl_once() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// One mutex per kind of data in the share, so that a DNS look-up never waits
// for the connection pool and so on.
struct ShareLocks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
    static_cast<ShareLocks*>(locks)->mutexes[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* locks) { static_cast<ShareLocks*>(locks)->mutexes[data].unlock(); }
};

// Sets options on one easy handle, keeping the first failure.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}

  template <class T>
  void set(CURLoption option, T value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
  }

  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

HttpError curl_error(const CurlFailure& failure, const char* detail) {
  const std::string text = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(failure.code);
  return HttpError(cause_of(failure), "curl: " + text);
}

// A failed transfer, with what libcurl knows of the proxy's answer and of the
// system's error behind it.
HttpError transfer_error(CURL* easy, CURLcode code, const char* detail) {
  CurlFailure failure{code};
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &failure.connect_code) != CURLE_OK) failure.connect_code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &failure.os_errno) != CURLE_OK) failure.os_errno = 0;
  return curl_error(failure, detail);
}

std::unexpected<HttpError> out_of_memory() { return std::unexpected(HttpError(HttpError::Cause::Request, "out of memory")); }

// "Name: value", or "Name;" for an empty value: libcurl drops a header
// written "Name:" with nothing after the colon.
std::string header_line(const Header& header) {
  return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

}  // namespace

struct Client::Impl {
  // Declared first so it outlives the share, whose clean-up still locks.
  ShareLocks locks;
  ShareHandle share;
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Client::~Client() = default;

std::expected<std::shared_ptr<Client>, std::string> Client::create() {
  if (const CURLcode code = init_curl_once(); code != CURLE_OK) {
    return std::unexpected(std::string("libcurl could not be initialised: ") + curl_easy_strerror(code));
  }
  auto impl = std::make_unique<Impl>();
  impl->share.reset(curl_share_init());
  if (!impl->share) return std::unexpected(std::string("libcurl could not make a share"));

  CURLSH* share = impl->share.get();
  for (const CURLSHcode code : {
           curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ShareLocks::lock),
           curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ShareLocks::unlock),
           curl_share_setopt(share, CURLSHOPT_USERDATA, &impl->locks),
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT),
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION),
       }) {
    if (code != CURLSHE_OK) return std::unexpected(std::string("libcurl share: ") + curl_share_strerror(code));
  }
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

std::expected<Response, HttpError> Client::send(const Request& request) {
  if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());

  // What the transfer points at, declared before it so that it outlives it.
  std::array<char, CURL_ERROR_SIZE> error_text{};
  ResponseReader reader(request.unread_status);
  Slist headers;
  PartReader part_reader;
  Mime form;
  curl_blob certificates{const_cast<unsigned char*>(kRootCertificates), kRootCertificatesSize, CURL_BLOB_NOCOPY};

  EasyHandle easy(curl_easy_init());
  if (!easy) return out_of_memory();

  Options options(easy.get());
  options.set(CURLOPT_SHARE, impl_->share.get());
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_ERRORBUFFER, error_text.data());
  options.set(CURLOPT_URL, request.url.c_str());
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, kMaxRedirects);
  if (request.time_limit) options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit->count()));
  // Without a time limit the request waits as long as its peer is alive:
  // a dead connection ends as keep_alive.hpp says.
  options.set(CURLOPT_SOCKOPTFUNCTION, &watch_for_dead_peer);

  // Trust the compiled-in roots only; the system store is never read.
  options.set(CURLOPT_CAINFO_BLOB, &certificates);
  options.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  options.set(CURLOPT_PROXY_CAINFO_BLOB, &certificates);
  options.set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  options.set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));

  // A proxy's answer to CONNECT is not the server's answer: keep it out of the reader.
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  options.set(CURLOPT_HEADERFUNCTION, &ResponseReader::on_header);
  options.set(CURLOPT_HEADERDATA, &reader);
  options.set(CURLOPT_WRITEFUNCTION, &ResponseReader::on_body);
  options.set(CURLOPT_WRITEDATA, &reader);

  if (request.bearer_token) {
    options.set(CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    options.set(CURLOPT_XOAUTH2_BEARER, request.bearer_token->c_str());
  }

  // The caller's headers go first, in their order.
  for (const Header& header : request.headers) {
    if (!append(headers, header_line(header).c_str())) return out_of_memory();
  }

  // libcurl sends GET, or POST once a body is set; any other method, or a GET
  // with a body, is named as it is.
  bool has_body = true;
  if (const auto* text = std::get_if<TextBody>(&request.body)) {
    if (!append(headers, ("Content-Type: " + text->content_type).c_str())) return out_of_memory();
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text->text.size()));
    options.set(CURLOPT_POSTFIELDS, text->text.data());
  } else if (const auto* part = std::get_if<FilePart>(&request.body)) {
    auto built = make_form(easy.get(), *part, part_reader);
    if (!built) return std::unexpected(built.error());
    form = std::move(*built);
    options.set(CURLOPT_MIMEPOST, form.get());
  } else {
    has_body = false;
  }
  if (request.method == "POST") {
    if (!has_body) {
      // No body, so no Content-Type: "Name:" drops the form type libcurl adds.
      if (!append(headers, "Content-Type:")) return out_of_memory();
      options.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      options.set(CURLOPT_POSTFIELDS, "");
    }
  } else if (request.method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || has_body) {
    options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  options.set(CURLOPT_HTTPHEADER, headers.get());

  if (options.result() != CURLE_OK) return std::unexpected(curl_error({options.result()}, nullptr));

  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_OK) return reader.take();

  // A transfer that the reader ended (libcurl drops its connection) fails for the reader's reason.
  HttpError error = reader.stopped() ? *reader.stopped() : transfer_error(easy.get(), code, error_text.data());
  if (!reader.has_final_headers()) return std::unexpected(std::move(error));
  Response response = reader.take();
  response.body_error = std::move(error);
  return response;
}

}  // namespace tessarindle::platform::http
