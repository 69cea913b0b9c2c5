// Assembles the full block of a solo job for "submitblock": header,
// transaction count, the coinbase (in witness form with the reserved value
// when `segwit`) and the template's transactions. Pure function: safe from any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "chain/block_header.h"
#include "chain/block_template.h"
#include "util/error.h"

namespace orefold::chain {

// `coinbase` is the legacy serialisation the job's halves describe; `segwit`
// says the coin has segregated witness. Returns lower-case hex.
// Error: "decode tx: %w" when a template transaction's data is not hex.
Result<std::string> BuildFullBlock(const BlockTemplate& tpl, bool segwit,
                                   std::span<const std::uint8_t> coinbase,
                                   const BlockHeader& header);

}  // namespace orefold::chain
