// Output scripts (scriptPubKey) that coinbase outputs pay to.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

// OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG (25 bytes). `hash` has 20 bytes.
util::Bytes P2PKHScript(std::span<const std::uint8_t> hash);

// OP_HASH160 <20 bytes> OP_EQUAL (23 bytes). `hash` has 20 bytes.
util::Bytes P2SHScript(std::span<const std::uint8_t> hash);

// <version opcode> <program push>: OP_0 for witness version 0 (P2WPKH, P2WSH), OP_1 for version 1
// (P2TR). `program` has 2 to 75 bytes.
util::Bytes WitnessScript(unsigned witness_version, std::span<const std::uint8_t> program);

// The script of a decoded CashAddr: type 0 (P2PKH) and type 1 (P2SH) with a 20-byte hash.
Result<util::Bytes> CashAddrToScript(unsigned type, std::span<const std::uint8_t> hash);

}  // namespace orefold::coin
