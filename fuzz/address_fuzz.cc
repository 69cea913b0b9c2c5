// Payout address decoding for every coin: the validity check, the payout
// script, and the three decoders on their own. An address the check accepts
// must give a standard output script.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "coin/address.h"
#include "coin/base58.h"
#include "coin/bech32.h"
#include "coin/cashaddr.h"
#include "coin/coins.h"
#include "fuzz_check.h"

namespace {

using namespace orefold::coin;

void CheckCoin(const CoinDef& coin, std::string_view address) {
  const AddressType type = ValidateAddress(coin, address);
  const auto script = AddressToScriptPubKey(coin, address);
  if (type.valid) {
    FUZZ_CHECK(!type.type.empty());
    FUZZ_CHECK(script.has_value());
    FUZZ_CHECK(script->size() >= 22 && script->size() <= 42);
  }
  if (!coin.Bech32HRP.empty()) (void)Bech32Decode(coin.Bech32HRP, address);
  if (!coin.CashAddrPrefix.empty()) (void)DecodeCashAddr(coin.CashAddrPrefix, address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  for (const CoinDef* coin : List()) CheckCoin(*coin, address);
  CheckCoin(Get("bsv"), address);
  (void)Bech32Decode("tb", address);
  if (const auto decoded = Base58CheckDecodeWithVersion(address)) {
    FUZZ_CHECK(address.size() <= kMaxBase58Length);
  }
  return 0;
}
