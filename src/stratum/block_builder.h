// Assembles the full block of a solo job for "submitblock": header,
// transaction count, the coinbase (in witness form with the reserved value on
// SegWit coins) and the template's transactions. Pure function: safe from any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "stratum/block_header.h"
#include "stratum/job.h"
#include "util/error.h"

namespace orefold::stratum {

// Precondition: job.block_template is set. `coinbase` is the legacy
// serialisation the job's halves describe. Returns lower-case hex.
// Error: "decode tx: %w" when a template transaction's data is not hex.
Result<std::string> BuildFullBlock(const Job& job, std::span<const std::uint8_t> coinbase,
                                   const BlockHeader& header);

}  // namespace orefold::stratum
