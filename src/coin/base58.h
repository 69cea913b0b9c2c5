// Base58Check decoding, the encoding of legacy P2PKH and P2SH addresses.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"
#include "util/hex.h"

namespace orefold::coin {

struct Base58Result {
  std::uint8_t version = 0;  // the first decoded byte
  util::Bytes payload;       // the bytes between the version byte and the 4-byte checksum
};

// Far above any address (a 20-byte payload takes 34 characters, 64 bytes about 95).
inline constexpr std::size_t kMaxBase58Length = 128;

// Decodes `text` and checks its checksum (the first 4 bytes of the SHA-256d of everything before
// it). Texts longer than kMaxBase58Length are refused: decoding costs time quadratic in the length,
// and worker names sent by miners reach this decoder.
Result<Base58Result> Base58CheckDecodeWithVersion(std::string_view text);

}  // namespace orefold::coin
