// Small text helpers shared by the parsers of files, pool lines and versions,
// and by whatever keeps a miner by its address.
#pragma once

#include <string_view>

namespace orefold::util {

// `text` without leading and trailing blanks (space, tab, line feed, carriage
// return, vertical tab, form feed).
std::string_view TrimSpace(std::string_view text);

// The host of "host:port" or "[v6]:port"; a host without a port (a bare IPv6
// address included) as it is.
std::string_view HostOfAddress(std::string_view address);

}  // namespace orefold::util
