// The settings page's coin operations: checking a payout address against a
// coin's rules, and the list of coins offered for selection.
#include "appcore/app.h"
#include "coin/address.h"
#include "coin/coins.h"

namespace orefold::appcore {
namespace {

using Json = nlohmann::ordered_json;

// No address of a supported coin is shorter; such text is not checked at all.
constexpr std::size_t kMinCheckedLength = 10;

}  // namespace

nlohmann::ordered_json App::ValidateAddress(const std::string& address,
                                            const std::string& coin_id) const {
  Json out{{"address", address}, {"valid", false}};
  if (address.size() < kMinCheckedLength) return out;
  const std::string id = coin_id.empty() ? CurrentSettings().Mining.Coin : coin_id;
  const coin::CoinDef& coin = coin::Get(id);
  const coin::AddressType checked = coin::ValidateAddress(coin, address);
  if (!checked.valid) return out;
  out["valid"] = true;
  out["type"] = checked.type;
  out["coin"] = coin.Symbol;
  return out;
}

nlohmann::ordered_json App::GetCoinList() const {
  Json list = Json::array();
  for (const coin::CoinDef* coin : coin::List()) {
    list.push_back(Json{{"id", coin->CoinID},
                        {"name", coin->Name},
                        {"symbol", coin->Symbol},
                        {"defaultRPCPort", coin->DefaultRPCPort},
                        {"defaultRPCUser", coin->DefaultRPCUsername},
                        {"segwit", coin->SegWit}});
  }
  return list;
}

}  // namespace orefold::appcore
