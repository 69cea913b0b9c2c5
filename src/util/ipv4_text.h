// Dotted-quad IPv4 text ("192.0.2.7"): four parts of one to three decimal
// digits, each at most 255, and nothing else (no sign, port, path or name).
#pragma once

#include <string_view>

namespace orefold::util {

bool IsIPv4Text(std::string_view text);

}  // namespace orefold::util
