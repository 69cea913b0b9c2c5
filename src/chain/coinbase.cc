/*
 * Builds a solo job's coinbase as two hex halves with the extranonces placed between them. The
 * head runs from the version through the height push and tag; the tail runs from the sequence
 * through the outputs to the lock time. The script length written into the head already counts
 * both extranonce sizes, so the halves are valid only with extranonces of exactly those sizes.
 */
#include "chain/coinbase.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "chain/tx_writer.h"
#include "coin/address.h"

namespace orefold::chain {
namespace {

constexpr std::uint32_t kTxVersion = 2;
constexpr std::uint32_t kFinalSequence = 0xffffffff;
constexpr std::uint8_t kOp1 = 0x51;
// The script length is written as a single byte, so it must stay a one-byte CompactSize.
constexpr std::size_t kMaxScriptLength = 252;

struct TxOut {
  std::int64_t value = 0;
  util::Bytes script;
};

// Pays a mandatory output out of the payout (outputs.front()).
Status AppendMandatory(const coin::CoinDef& coin, const std::optional<MandatoryOutput>& output,
                       std::string_view context, std::vector<TxOut>& outputs) {
  // An absent output changes nothing. Otherwise its minimum value comes out of the payout:
  // 625000000 with a miner fund of 50000000 leaves 575000000.
  if (!output) return {};
  auto script = MandatoryOutputScript(coin, *output);
  if (!script) return Fail(context, script.error());
  outputs.front().value -= output->minimum_value;
  outputs.push_back({output->minimum_value, std::move(*script)});
  return {};
}

// Payout first, then witness commitment, miner fund and staking reward where they apply.
Result<std::vector<TxOut>> CoinbaseOutputs(const BlockTemplate& tpl,
                                           const CoinbaseRequest& request) {
  const coin::CoinDef& coin = *request.coin;
  auto payout = coin::AddressToScriptPubKey(coin, request.payout_address);
  if (!payout) return Fail("address to script", payout.error());
  std::vector<TxOut> outputs{{tpl.coinbase_value, std::move(*payout)}};

  // The witness commitment output carries value 0 and its script is the template's hex, decoded.
  if (coin.SegWit && !tpl.default_witness_commitment.empty()) {
    auto commitment = util::HexDecode(tpl.default_witness_commitment);
    if (!commitment) return Fail("witness commitment", commitment.error());
    outputs.push_back({0, std::move(*commitment)});
  }
  const CoinbaseTxnInfo* txn = tpl.coinbase_txn ? &*tpl.coinbase_txn : nullptr;
  Status status;
  // Staking is tried only when the miner fund step succeeded. Each step also needs both the coin's
  // flag and a coinbasetxn in the template.
  if (txn != nullptr && coin.HasMinerFund) {
    status = AppendMandatory(coin, txn->miner_fund, "miner fund script", outputs);
  }
  if (status && txn != nullptr && coin.HasStakingReward) {
    status = AppendMandatory(coin, txn->staking_rewards, "staking reward script", outputs);
  }
  if (!status) return std::unexpected(status.error());
  return outputs;
}

util::Bytes ScriptPrefix(std::int64_t height, std::string_view tag) {
  util::Bytes prefix = HeightPush(height);
  // A long tag is cut to kMaxCoinbaseTagBytes bytes.
  const std::string_view cut = tag.substr(0, kMaxCoinbaseTagBytes);
  prefix.insert(prefix.end(), cut.begin(), cut.end());
  return prefix;
}

util::Bytes CoinbaseHead(const util::Bytes& prefix, std::size_t script_length) {
  util::Bytes out;
  AppendLE32(kTxVersion, out);
  out.push_back(1);              // one input
  out.insert(out.end(), 32, 0);  // previous output: none
  // An all-zero hash with index 0xffffffff is the null outpoint that marks a coinbase input.
  AppendLE32(0xffffffff, out);
  // A single byte is enough because BuildCoinbase refuses lengths above 252.
  out.push_back(static_cast<std::uint8_t>(script_length));
  AppendBytes(prefix, out);
  return out;
}

util::Bytes CoinbaseTail(const std::vector<TxOut>& outputs) {
  util::Bytes out;
  AppendLE32(kFinalSequence, out);
  AppendCompactSize(outputs.size(), out);
  for (const TxOut& output : outputs) {
    AppendLE64(static_cast<std::uint64_t>(output.value), out);
    AppendVarBytes(output.script, out);
  }
  AppendLE32(0, out);  // lock time
  return out;
}

}  // namespace

util::Bytes HeightPush(std::int64_t height) {
  // Heights 1 to 16 use one opcode, OP_1 to OP_16: height 5 gives 0x55.
  if (height >= 1 && height <= 16) return {static_cast<std::uint8_t>(kOp1 - 1 + height)};
  util::Bytes number;
  // Example: 840000 is 0x0CD140, which gives bytes 40 D1 0C and the push 03 40 D1 0C. A height of
  // 128 gives 80, then a 00 so the number stays positive: 02 80 00. A height of 0 or below gives
  // the push 00.
  for (auto rest = static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0)); rest != 0;
       rest >>= 8) {
    number.push_back(static_cast<std::uint8_t>(rest));
  }
  // A set top bit would make the script number negative.
  if (!number.empty() && (number.back() & 0x80) != 0) number.push_back(0);
  util::Bytes push{static_cast<std::uint8_t>(number.size())};
  AppendBytes(number, push);
  return push;
}

Result<util::Bytes> MandatoryOutputScript(const coin::CoinDef& coin,
                                          const MandatoryOutput& output) {
  // A non-empty payout script wins over addresses, and only the first address is ever used.
  if (output.payout_script && !output.payout_script->hex.empty()) {
    return util::HexDecode(output.payout_script->hex);
  }
  if (!output.addresses.empty()) return coin::AddressToScriptPubKey(coin, output.addresses.front());
  return Fail("no script or address available for mandatory output");
}

Result<CoinbaseParts> BuildCoinbase(const BlockTemplate& tpl, const CoinbaseRequest& request) {
  auto outputs = CoinbaseOutputs(tpl, request);
  if (!outputs) return std::unexpected(outputs.error());
  const util::Bytes prefix = ScriptPrefix(tpl.height, request.tag);
  // Example: a 4-byte prefix with extranonces of 4 and 8 bytes gives 16, well under the one-byte
  // limit.
  const std::size_t script_length =
      prefix.size() + static_cast<std::size_t>(request.extranonce1_size + request.extranonce2_size);
  if (script_length > kMaxScriptLength) {
    return Fail(fmt::format("coinbase script too long: {} bytes", script_length));
  }
  return CoinbaseParts{util::HexEncode(CoinbaseHead(prefix, script_length)),
                       util::HexEncode(CoinbaseTail(*outputs))};
}

}  // namespace orefold::chain
