// This computer's LAN address: what the Stratum URL shows, what devices are
// told to mine on, and the /24 a scan covers. Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/interfaces.h"

namespace orefold::miner {

// The first address in `addresses` that is IPv4 (4 bytes, or IPv4-mapped in
// 16) and not loopback (127/8), as dotted text; empty when there is none.
std::string PickLanIPv4(const std::vector<platform::InterfaceAddress>& addresses);

// PickLanIPv4 over the system's interfaces; empty when they cannot be listed.
std::string GetLocalIP();

}  // namespace orefold::miner
