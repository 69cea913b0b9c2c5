/*
 * Parses dotted-quad text by cutting it at each dot in turn and checking every piece as an octet
 * of one to three digits up to 255. IsIPv4Text is the same parse with the value dropped.
 */
#include "util/ipv4_text.h"

#include <algorithm>
#include <charconv>

namespace orefold::util {
namespace {

// One decimal part of a dotted quad: 1 to 3 digits, at most 255.
std::optional<std::uint8_t> ParseOctet(std::string_view part) {
  if (part.empty() || part.size() > 3) return std::nullopt;
  // The digit check comes first, so from_chars never sees a sign or space; three digits reach 999
  // at most, which the 255 check narrows. "007" reads as 7.
  if (!std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int value = 0;
  std::from_chars(part.data(), part.data() + part.size(), value);
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<IPv4Quad> ParseIPv4Text(std::string_view text) {
  IPv4Quad quad{};
  for (std::size_t part = 0; part < quad.size(); ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part == quad.size() - 1;
    // The first three parts must end at a dot and the last must not: "1.2.3" fails on its third
    // part and "1.2.3.4.5" on its fourth.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto octet = ParseOctet(text.substr(0, dot));
    if (!octet) return std::nullopt;
    quad[part] = *octet;
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  return quad;
}

bool IsIPv4Text(std::string_view text) { return ParseIPv4Text(text).has_value(); }

}  // namespace orefold::util
