/*
 * Parses a URL with libcurl's URL API and returns its scheme and host, or nothing when making the
 * handle, parsing or reading either part fails.
 */
#include "http/url.h"

#include "http/handles.h"

namespace orefold::http {

std::optional<URLParts> SplitURL(const std::string& url) {
  URLHandle parsed = NewURL();
  char* scheme = nullptr;
  char* host = nullptr;
  const bool read = parsed &&
                    curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // Wrapped before the check, so whatever libcurl allocated is freed on every path.
  CurlText scheme_text(scheme), host_text(host);
  if (!read) return std::nullopt;
  return URLParts{scheme_text.get(), host_text.get()};
}

}  // namespace orefold::http
