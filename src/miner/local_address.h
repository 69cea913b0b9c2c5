// This computer's LAN address: what the Stratum URL shows, what devices are
// told to mine on, and the /24 a scan covers. Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/interfaces.h"
#include "util/error.h"

namespace orefold::miner {

// The first address in `addresses` that is IPv4 (4 bytes, or IPv4-mapped in
// 16), not loopback (127/8), and in a private range when any is; dotted text,
// empty when there is none.
std::string PickLanIPv4(const std::vector<platform::InterfaceAddress>& addresses);

// PickLanIPv4 over the system's interfaces; empty when they cannot be listed.
std::string GetLocalIP();

// A dotted IPv4 text in a private range (10/8, 172.16/12, 192.168/16) or on
// loopback (127/8, where tests put their devices): a network a scan may cover.
bool IsScannableIPv4(const std::string& text);

// The first three parts ("192.168.1") of a scan range the user gave: a /24 as
// "192.168.1.0/24" or "192.168.1", in a network IsScannableIPv4 allows. The
// error says what is wrong with it.
Result<std::string> ScanRangePrefix(const std::string& range);

// Whether `ip` lies in the /24 of `local` (both dotted IPv4 texts).
bool InSameSlash24(const std::string& ip, const std::string& local);

}  // namespace orefold::miner
