// Bounded JSON parsing for lines from the network. Anything malformed (not
// JSON, invalid UTF-8, numbers out of range of a double, trailing bytes,
// nesting deeper than kMaxJSONDepth, an object with more than kMaxJSONMembers
// members, text longer than kMaxJSONBytes) is an error value; nothing throws
// and nothing allocates or runs without bound.
// Pure functions: safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"
#include "wire/json_writer.h"

namespace orefold::wire {

// Far above any real Stratum line (sessions cap lines at a few KiB), low
// enough that a hostile line cannot make the parser allocate much.
inline constexpr std::size_t kMaxJSONBytes = 1 << 20;
inline constexpr std::size_t kMaxJSONDepth = 32;
// Objects keep their member order, so each new key is looked up linearly: a
// line of many thousand keys would take seconds. Real messages have a handful.
inline constexpr std::size_t kMaxJSONMembers = 1024;

struct RawMember {
  std::string_view key;  // a top-level member whose number text should be kept
  std::string text;      // filled with that number exactly as written, when it is a real number
};

// Parses one complete JSON text. When `raw` is given and the top-level value is
// an object whose member `raw->key` is a real number, `raw->text` receives the
// number's original text (so "1.50" is not turned into 1.5).
Result<JSON> ParseJSONBounded(std::string_view text, RawMember* raw = nullptr);

}  // namespace orefold::wire
