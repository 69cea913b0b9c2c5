#include "chain/block_builder.h"

#include "chain/tx_writer.h"
#include "util/hex.h"

namespace orefold::chain {
namespace {

constexpr std::size_t kTxVersionSize = 4;
constexpr std::size_t kLockTimeSize = 4;

// BIP141 serialisation of the coinbase: marker and flag after the version, and
// one witness item of 32 zero bytes (the reserved value the template's
// witness commitment is built on) before the lock time.
void AppendWitnessCoinbase(std::span<const std::uint8_t> coinbase, util::Bytes& out) {
  const auto body =
      coinbase.subspan(kTxVersionSize, coinbase.size() - kTxVersionSize - kLockTimeSize);
  AppendBytes(coinbase.first(kTxVersionSize), out);
  out.push_back(0x00);  // marker
  out.push_back(0x01);  // flag
  AppendBytes(body, out);
  out.push_back(0x01);  // one stack item
  out.push_back(0x20);  // of 32 bytes
  out.insert(out.end(), 32, 0x00);
  AppendBytes(coinbase.last(kLockTimeSize), out);
}

}  // namespace

Result<std::string> BuildFullBlock(const BlockTemplate& tpl, bool segwit,
                                   std::span<const std::uint8_t> coinbase,
                                   const BlockHeader& header) {
  const auto& transactions = tpl.transactions;
  util::Bytes block(header.begin(), header.end());
  AppendCompactSize(transactions.size() + 1, block);
  if (segwit && coinbase.size() >= kTxVersionSize + kLockTimeSize) {
    AppendWitnessCoinbase(coinbase, block);
  } else {
    AppendBytes(coinbase, block);
  }
  for (const TemplateTransaction& tx : transactions) {
    auto data = util::HexDecode(tx.data);
    if (!data) return Fail("decode tx", data.error());
    AppendBytes(*data, block);
  }
  return util::HexEncode(block);
}

}  // namespace orefold::chain
