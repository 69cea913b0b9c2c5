// Small text helpers shared by the parsers of files, pool lines and versions.
#pragma once

#include <string_view>

namespace orefold::util {

// `text` without leading and trailing blanks (space, tab, line feed, carriage
// return, vertical tab, form feed).
std::string_view TrimSpace(std::string_view text);

}  // namespace orefold::util
