// Network interface addresses as the operating system lists them. Stateless;
// safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "util/error.h"

namespace orefold::platform {

// One IP address of an interface in network byte order: 4 bytes for IPv4,
// 16 for IPv6 (an IPv4-mapped IPv6 address stays 16 bytes).
struct InterfaceAddress {
  std::vector<std::uint8_t> bytes;
};

// Every interface's IP addresses, in the order the system gives them.
Result<std::vector<InterfaceAddress>> InterfaceAddresses();

}  // namespace orefold::platform
