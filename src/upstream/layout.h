// Small pure pieces of the pool client: the pool address as it is dialled, the
// split of the pool's extranonce2 into a per-miner prefix and the miner's own
// part, and the prefix text.
// Pure functions: safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace orefold::upstream {

// Drops a leading "stratum+tcp://", then a leading "stratum://", then one
// trailing "/". Nothing else changes.
std::string NormalizeURL(std::string_view url);

struct HostPort {
  std::string host;  // without brackets
  std::string port;
};

// "host:port" or "[v6]:port". Error: "missing port in address".
Result<HostPort> SplitHostPort(std::string_view address);

struct ExtranonceLayout {
  int prefix_bytes = 0;    // per-miner prefix inside the pool's extranonce2 (0, 1 or 2)
  int local_en2_size = 0;  // what is left to each miner, at least 1
};

// Pools with 5 or more extranonce2 bytes leave room for a 2-byte prefix per
// miner, 2 to 4 bytes for a 1-byte prefix; a single byte fits one miner only.
ExtranonceLayout LayoutFor(int pool_en2_size);

// The low 8 × prefix_bytes bits of `counter` as zero-padded lower-case hex.
std::string FormatMinerPrefix(std::uint32_t counter, int prefix_bytes);

}  // namespace orefold::upstream
