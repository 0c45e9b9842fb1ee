// Owning handles for the libcurl objects the client makes.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace tessarindle::platform::http {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeCleanup {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using ShareHandle = std::unique_ptr<CURLSH, ShareCleanup>;
using Slist = std::unique_ptr<curl_slist, SlistCleanup>;
using Mime = std::unique_ptr<curl_mime, MimeCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;

// Appends a line to the list; false when out of memory (the list is kept).
inline bool append(Slist& list, const char* line) {
  curl_slist* longer = curl_slist_append(list.get(), line);
  if (longer == nullptr) return false;
  list.release();
  list.reset(longer);
  return true;
}

}  // namespace tessarindle::platform::http
