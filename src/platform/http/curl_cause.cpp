#include "platform/http/curl_cause.hpp"

#include <cerrno>

namespace tessarindle::platform::http {

namespace {

HttpError::Cause cause_of_code(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Cause::Timeout;

    // Name look-up, TCP connect, proxy and TLS set-up: nothing was exchanged
    // with the server yet.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_PROXY:
    case CURLE_SSL_CLIENTCERT:
      return HttpError::Cause::Connect;

    // The request could not be built.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SETOPT_OPTION_SYNTAX:
      return HttpError::Cause::Request;

    default:
      return HttpError::Cause::Transfer;
  }
}

}  // namespace

HttpError::Cause cause_of(const CurlFailure& failure) {
  const HttpError::Cause cause = cause_of_code(failure.code);
  if (cause != HttpError::Cause::Transfer) return cause;
  // A socket that timed out shows as a failed receive or send.
  if (failure.os_errno == ETIMEDOUT) return HttpError::Cause::Timeout;
  // A proxy that refused the tunnel (403, or 407 asking for credentials)
  // shows as a failed receive: the connection to the server never came up.
  if (failure.connect_code >= 300) return HttpError::Cause::Connect;
  return cause;
}

}  // namespace tessarindle::platform::http
