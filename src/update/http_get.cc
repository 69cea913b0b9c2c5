/*
 * Wraps http::Perform with an address check: CheckURL parses the URL and admits https, or plain
 * http only to localhost, [::1] or a dotted 127.x.y.z address, and Get refuses anything else
 * before connecting. Every request uses HTTP/1 only, follows redirects only to https, and hands
 * the body to the sink only for status 200.
 */
#include "update/http_get.h"

#include <fmt/format.h>

#include <charconv>

#include "http/client.h"
#include "http/url.h"

namespace orefold::update {
namespace {

// Dotted-quad 127.x.y.z.
bool IsLoopbackIPv4(std::string_view host) {
  int parts[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (host.empty() || host.front() != '.') return false;
      host.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), parts[i]);
    const auto digits = static_cast<std::size_t>(end - host.data());
    if (error != std::errc() || digits == 0 || digits > 3 || parts[i] > 255) return false;
    host.remove_prefix(digits);
  }
  return host.empty() && parts[0] == 127;
}

bool IsLoopbackHost(std::string_view host) {
  // Names are compared exactly, so LOCALHOST, or ::1 without brackets, is refused.
  return host == "localhost" || host == "[::1]" || IsLoopbackIPv4(host);
}

}  // namespace

Status CheckURL(const std::string& url) {
  const std::optional<http::URLParts> parts = http::SplitURL(url);
  if (!parts) return Fail(fmt::format("not a web address: \"{}\"", url));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && IsLoopbackHost(parts->host)) return {};
  return Fail(fmt::format("refusing {}: only https, or http to this computer", url));
}

Result<GetResponse> Get(const GetRequest& request, const BodySink& sink, std::stop_token stop) {
  if (auto allowed = CheckURL(request.url); !allowed) return std::unexpected(allowed.error());
  const http::Outcome outcome = http::Perform({.url = request.url,
                                               .headers = request.headers,
                                               .timeout = request.timeout,
                                               .max_body_bytes = request.max_bytes,
                                               .redirect_protocols = "https",
                                               .http1_only = true,
                                               .only_ok_body = true,
                                               .sink = sink,
                                               .stop = std::move(stop)});
  // The failure is wrapped with the requested address.
  if (!outcome) return std::unexpected(outcome.error().In("get " + request.url));
  return GetResponse{.status = outcome->status, .status_text = outcome->status_text};
}

}  // namespace orefold::update
