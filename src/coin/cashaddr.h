// CashAddr decoding, the address format of Bitcoin Cash and its relatives.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

struct CashAddr {
  unsigned type = 0;  // the version byte shifted right by 3: 0 P2PKH, 1 P2SH
  util::Bytes hash;   // the bytes after the version byte; their count matches the size code
};

// Decodes "prefix:payload" or the bare payload (the prefix is then implied). Address and prefix
// are lower-cased first. The hash size is checked against the version byte's size code; the type
// is not restricted here (see CashAddrToScript).
Result<CashAddr> DecodeCashAddr(std::string_view prefix, std::string_view address);

// The 40-bit CashAddr checksum over `values`, started from 1 and without the final XOR; a valid
// address gives 1.
std::uint64_t CashAddrPolymod(std::span<const std::uint8_t> values);

// Each prefix character's low 5 bits, then a 0 separator.
util::Bytes CashAddrExpandPrefix(std::string_view prefix);

// True when the expanded lower-case `prefix` followed by `values` (5-bit data values, checksum
// included) has a valid checksum.
bool CashAddrVerifyChecksum(std::string_view prefix, std::span<const std::uint8_t> values);

}  // namespace orefold::coin
