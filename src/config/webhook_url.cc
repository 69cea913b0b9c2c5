/*
 * Decides whether a notification address is allowed. CheckNotifyURL lower-cases the URL, requires
 * an http or https scheme and takes the host through HostOf; for plain http, it also requires
 * IsLocalHost. IsLocalHost accepts "localhost", a dotted IPv4 literal in a loopback, private or
 * link-local range, or an IPv6 literal whose first group is loopback, unique-local or link-local.
 */
#include "config/webhook_url.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace orefold::config {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower defined for bytes above 0x7f.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Four decimal parts of 0..255, nothing else.
std::optional<std::array<int, 4>> ParseIPv4(std::string_view text) {
  std::array<int, 4> parts{};
  std::size_t index = 0;
  // -1 means no digit yet in the current part, so an empty part ("1..2.3") or a trailing dot is
  // refused.
  int value = -1;
  for (char c : text) {
    if (c == '.') {
      // A fourth dot is refused here, before it could write past the array.
      if (value < 0 || index == 3) return std::nullopt;
      parts[index++] = value;
      value = -1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 255) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (value < 0 || index != 3) return std::nullopt;
  parts[3] = value;
  return parts;
}

bool IsLocalIPv4(const std::array<int, 4>& a) {
  return a[0] == 127 || a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
         (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

// Loopback, unique-local fc00::/7 and link-local fe80::/10; only hex digits and colons.
bool IsLocalIPv6(std::string_view host) {
  // Without a colon the text cannot be IPv6, so plain names return false.
  if (host.empty() || host.find(':') == std::string_view::npos) return false;
  for (char c : host) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':') return false;
  }
  if (host == "::1") return true;
  // Only the first group decides. "::1" was handled above, and any other address that starts with
  // "::" has an empty first group and is not local.
  const std::string_view group = host.substr(0, host.find(':'));
  if (group.empty() || group.size() > 4) return false;
  // The group has one to four hex digits, so the value fits in 16 bits and stoul cannot throw.
  const unsigned value = std::stoul(std::string(group), nullptr, 16);
  // fc00::/7 compares the top seven bits (0xfd12 & 0xfe00 = 0xfc00), and fe80::/10 compares the
  // top ten (0xfe9a & 0xffc0 = 0xfe80).
  return (value & 0xfe00) == 0xfc00 || (value & 0xffc0) == 0xfe80;
}

// The host of "scheme://[user@]host[:port][/path]", brackets removed; empty when malformed.
std::string_view HostOf(std::string_view rest) {
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // rfind makes the last @ win when the user part itself contains one.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    // The brackets are dropped, so "[::1]:8080" gives "::1". A missing ] gives an empty host.
    return authority.substr(1, close - 1);
  }
  // Without brackets the host ends at the first colon, which drops the port.
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool IsLocalHost(std::string_view host) {
  const std::string lower = Lower(host);
  if (lower == "localhost") return true;
  // Text that parses as four decimal parts is judged as IPv4 only.
  if (const auto v4 = ParseIPv4(lower)) return IsLocalIPv4(*v4);
  return IsLocalIPv6(lower);
}

Status CheckNotifyURL(std::string_view url, std::string_view what) {
  const std::string lower = Lower(url);
  const bool https = lower.starts_with("https://");
  if (!https && !lower.starts_with("http://")) {
    return Fail(fmt::format("{}: only https:// or http:// addresses are accepted", what));
  }
  const std::string_view host = HostOf(std::string_view(lower).substr(https ? 8 : 7));
  if (host.empty()) return Fail(fmt::format("{}: the address has no host", what));
  if (!https && !IsLocalHost(host)) {
    return Fail(fmt::format(
        "{}: plain http is only accepted to this computer or a private network; use https", what));
  }
  return {};
}

}  // namespace orefold::config
