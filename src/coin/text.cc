/*
 * Lower-cases ASCII text and extracts a whole UTF-8 character for the address decoders' error
 * messages.
 */
#include "coin/text.h"

#include <algorithm>

namespace orefold::coin {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

std::string_view CharacterAt(std::string_view text, std::size_t index) {
  const auto lead = static_cast<unsigned char>(text[index]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // Lead bytes from 0xC0 give 2 bytes, from 0xE0 give 3, and 0xF0 to 0xF7 give 4. substr stops at
  // the text end, so a cut-off sequence returns fewer bytes.
  return text.substr(index, length);
}

}  // namespace orefold::coin
