// The settings page's coin operations: checking a payout address against a
// coin's rules, and the list of coins offered for selection.
#include "appcore/app.h"
#include "coin/address.h"
#include "coin/coins.h"

namespace orefold::appcore {
namespace {

// No address of a supported coin is shorter; such text is not checked at all.
constexpr std::size_t kMinCheckedLength = 10;

}  // namespace

AddressCheck App::ValidateAddress(const std::string& address, const std::string& coin_id) const {
  AddressCheck out{.address = address};
  if (address.size() < kMinCheckedLength) return out;
  const std::string id = coin_id.empty() ? CurrentSettings().Mining.Coin : coin_id;
  const coin::CoinDef& coin = coin::Get(id);
  const coin::AddressType checked = coin::ValidateAddress(coin, address);
  if (!checked.valid) return out;
  out.valid = true;
  out.type = checked.type;
  out.coin = coin.Symbol;
  return out;
}

std::vector<CoinChoice> App::GetCoinList() const {
  std::vector<CoinChoice> list;
  for (const coin::CoinDef* coin : coin::List()) {
    list.push_back({.id = coin->CoinID,
                    .name = coin->Name,
                    .symbol = coin->Symbol,
                    .default_rpc_port = coin->DefaultRPCPort,
                    .default_rpc_user = coin->DefaultRPCUsername,
                    .segwit = coin->SegWit});
  }
  return list;
}

}  // namespace orefold::appcore
