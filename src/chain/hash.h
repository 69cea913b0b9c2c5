// Block hashing and the hash text forms used by job building and share checking.
//
// Byte order. A `Hash256` always holds a hash in internal byte order: the order SHA-256d
// produces, and the order hashes have inside block headers, transactions and merkle trees.
// "Display" hex is that order reversed, the form nodes and block explorers print (block hashes,
// txids, `previousblockhash`). "Internal" hex is the internal order written out unchanged (the
// form of Stratum merkle branches). The Stratum previous-hash form is a third one (below).
//
// Pure functions, safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "coin/sha256d.h"
#include "util/error.h"

namespace orefold::chain {

using coin::Hash256;

// SHA-256(SHA-256(data)), internal byte order.
using coin::DoubleSHA256;

// Internal hex <-> hash, no reordering. Parsing fails unless the text is exactly 64 hex digits
// (either case).
Result<Hash256> HashFromHex(std::string_view internal_hex);
std::string HashToHex(const Hash256& hash);

// Display hex <-> hash: the bytes are reversed. Parsing fails unless the text is exactly 64 hex
// digits (either case).
Result<Hash256> HashFromDisplayHex(std::string_view display_hex);
std::string HashToDisplayHex(const Hash256& hash);

// The Stratum form of a previous block hash, as "mining.notify" carries it: the display hex's
// eight 8-digit groups in reverse group order (internal order with each 4-byte word byte-swapped),
// lower case. Fails unless the input is exactly 64 hex digits.
Result<std::string> StratumPrevHash(std::string_view display_hex);

}  // namespace orefold::chain
