// Reading a URL as libcurl would fetch it, to judge it before any request.
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace orefold::http {

struct URLParts {
  std::string scheme;  // "https"
  std::string host;    // "example.org", "127.0.0.1", "[::1]"
};

// The scheme and host of an absolute URL; nothing when libcurl cannot read it as one.
std::optional<URLParts> SplitURL(const std::string& url);

}  // namespace orefold::http
