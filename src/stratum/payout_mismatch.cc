/*
 * Reports a worker name's address part when the coin accepts it and it differs from the configured
 * address.
 */
#include "stratum/payout_mismatch.h"

#include "coin/address.h"

namespace orefold::stratum {

std::optional<std::string> PayoutMismatch(const coin::CoinDef* coin,
                                          std::string_view configured_address,
                                          std::string_view worker_name) {
  if (configured_address.empty() || coin == nullptr) return std::nullopt;
  // Without a '.', find returns npos and substr keeps the whole name: "addr" and "addr.rig1" both
  // give "addr".
  const std::string_view username = worker_name.substr(0, worker_name.find('.'));
  if (username.empty() || username == configured_address) return std::nullopt;
  if (!coin::ValidateAddress(*coin, username).valid) return std::nullopt;
  return std::string(username);
}

}  // namespace orefold::stratum
