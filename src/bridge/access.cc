/*
 * Checks the token, Host and Origin values of bridge requests by parsing plain strings. The token
 * extractors return views into their argument, so that argument must outlive the result.
 */
#include "bridge/access.h"

namespace orefold::bridge {
namespace {

// Lower-case ASCII, for comparing host names and schemes.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string_view BearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  // A value no longer than "Bearer " has no token. The scheme matches in any case, so "bearer abc"
  // gives "abc".
  if (authorization.size() <= kScheme.size()) return {};
  if (Lower(authorization.substr(0, kScheme.size())) != "bearer ") return {};
  return authorization.substr(kScheme.size());
}

std::string_view QueryToken(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The first token parameter wins, and its value is taken exactly as written.
    if (pair.starts_with("token=")) return pair.substr(6);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

HostRules::HostRules(std::string bound_address, unsigned short port)
    : bound_address_(std::move(bound_address)), port_(std::to_string(port)) {}

bool HostRules::HostAllowed(std::string_view host) const {
  const auto colon = host.rfind(':');
  // The port must match exactly, so "localhost" with no port, or "localhost:80" on port 8080,
  // fails.
  if (colon == std::string_view::npos || host.substr(colon + 1) != port_) return false;
  const std::string name = Lower(host.substr(0, colon));
  if (name == "localhost" || name == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (name.starts_with("127.") && name.find_first_not_of("0123456789.") == std::string::npos) {
    return true;
  }
  return name == bound_address_;
}

bool HostRules::OriginAllowed(std::string_view origin) const {
  const std::string lower = Lower(origin);
  constexpr std::string_view kScheme = "http://";
  if (!std::string_view(lower).starts_with(kScheme)) return false;
  return HostAllowed(std::string_view(lower).substr(kScheme.size()));
}

}  // namespace orefold::bridge
