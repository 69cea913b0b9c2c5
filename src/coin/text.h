// Text helpers shared by the address decoders. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orefold::coin {

// ASCII lower case; other bytes are kept as they are.
std::string AsciiLower(std::string_view text);

// The character starting at byte `index`, for error messages: the whole UTF-8 sequence when the
// byte leads one, so that a non-ASCII character prints as itself rather than as a broken byte.
std::string_view CharacterAt(std::string_view text, std::size_t index);

}  // namespace orefold::coin
