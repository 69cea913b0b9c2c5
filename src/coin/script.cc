/*
 * Builds output scripts byte by byte from fixed opcodes and one direct data push. CashAddrToScript
 * checks a decoded CashAddr's type and hash length before choosing the builder.
 */
#include "coin/script.h"

#include <fmt/format.h>

namespace orefold::coin {
namespace {

constexpr std::uint8_t kOpDup = 0x76;
constexpr std::uint8_t kOpHash160 = 0xa9;
constexpr std::uint8_t kOpEqual = 0x87;
constexpr std::uint8_t kOpEqualVerify = 0x88;
constexpr std::uint8_t kOpCheckSig = 0xac;
constexpr std::uint8_t kOp1 = 0x51;  // OP_1 .. OP_16 follow

void AppendPush(util::Bytes& script, std::span<const std::uint8_t> data) {
  // The length byte doubles as the push opcode, which covers data of 1 to 75 bytes.
  script.push_back(static_cast<std::uint8_t>(data.size()));
  script.insert(script.end(), data.begin(), data.end());
}

}  // namespace

util::Bytes P2PKHScript(std::span<const std::uint8_t> hash) {
  util::Bytes script{kOpDup, kOpHash160};
  AppendPush(script, hash);
  // With a 20-byte hash this makes 2 opcodes, 1 length byte, 20 bytes and 2 opcodes: 25 bytes in
  // all.
  script.insert(script.end(), {kOpEqualVerify, kOpCheckSig});
  return script;
}

util::Bytes P2SHScript(std::span<const std::uint8_t> hash) {
  util::Bytes script{kOpHash160};
  AppendPush(script, hash);
  script.push_back(kOpEqual);
  return script;
}

util::Bytes WitnessScript(unsigned witness_version, std::span<const std::uint8_t> program) {
  util::Bytes script{
      static_cast<std::uint8_t>(witness_version == 0 ? 0 : kOp1 + witness_version - 1)};
  AppendPush(script, program);
  return script;
}

Result<util::Bytes> CashAddrToScript(unsigned type, std::span<const std::uint8_t> hash) {
  switch (type) {
    case 0:
      // DecodeCashAddr accepts hashes of 20 to 64 bytes, so the 20-byte rule is enforced here, for
      // both types.
      if (hash.size() != 20)
        return Fail(fmt::format("P2PKH hash must be 20 bytes, got {}", hash.size()));
      return P2PKHScript(hash);
    case 1:
      if (hash.size() != 20)
        return Fail(fmt::format("P2SH hash must be 20 bytes, got {}", hash.size()));
      return P2SHScript(hash);
    default:
      return Fail(fmt::format("unsupported CashAddr type: {}", type));
  }
}

}  // namespace orefold::coin
