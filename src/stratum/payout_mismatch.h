// Detects miners that put a payout address of their own into the worker name
// ("address.rig") in solo mode, where the coinbase always pays the configured
// address. Pure function: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "coin/coins.h"

namespace orefold::stratum {

// The worker name's address part (up to the first '.') when it is a valid
// address of `coin` that differs from the configured one; nothing otherwise
// (also when no address is configured or `coin` is null).
std::optional<std::string> PayoutMismatch(const coin::CoinDef* coin,
                                          std::string_view configured_address,
                                          std::string_view worker_name);

}  // namespace orefold::stratum
