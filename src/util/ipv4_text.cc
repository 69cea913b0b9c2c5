#include "util/ipv4_text.h"

#include <algorithm>
#include <charconv>

namespace orefold::util {
namespace {

// One decimal part of a dotted quad: 1 to 3 digits, at most 255.
bool IsOctet(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  if (!std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) return false;
  int value = 0;
  std::from_chars(part.data(), part.data() + part.size(), value);
  return value <= 255;
}

}  // namespace

bool IsIPv4Text(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part == 3;
    if (last != (dot == std::string_view::npos)) return false;
    if (!IsOctet(text.substr(0, dot))) return false;
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  return true;
}

}  // namespace orefold::util
