// Local "YYYY-MM-DD HH:MM:SS" text, formatted once per second per thread.
#pragma once

#include <ctime>
#include <string_view>

namespace orefold::logger {

// The text for `second`; valid until the same thread asks for another second.
std::string_view LocalTimestamp(std::time_t second);

}  // namespace orefold::logger
