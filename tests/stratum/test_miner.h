// An independent miner for tests: reads a "mining.notify" line, assembles the
// coinbase and header from its fields and grinds a nonce, using only OpenSSL's
// SHA-256 and its own small helpers (never the validator's code), so that a
// fault on the server side cannot pass on both sides. Also reads back the
// blocks the server assembles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orefold::stratum::testing {

using ByteVec = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

ByteVec FromHex(std::string_view hex);  // precondition: valid hex
std::string ToHex(const std::uint8_t* data, std::size_t size);
std::string ToHex(const ByteVec& bytes);
std::string ToHex(const Digest& digest);
Digest Sha256d(const ByteVec& data);
std::string DisplayHex(const Digest& digest);  // reversed

struct NotifyFields {
  std::string job_id, prev_hash, coinbase1, coinbase2;
  std::vector<std::string> branches;
  std::string version, nbits, ntime;
  bool clean = false;
};

// Parses a whole "mining.notify" line as sent to miners.
NotifyFields ParseNotifyLine(std::string_view line);

struct MinedShare {
  std::string nonce;  // 8 hex, big-endian as submitted
  ByteVec coinbase;   // legacy serialisation the miner hashed
  ByteVec header;     // 80 bytes
  Digest hash;        // SHA-256d of the header (internal order)
};

// The 32-byte big-endian target of compact bits.
Digest TargetFromBits(std::string_view nbits_hex);
// Display-order hash <= target.
bool HashMeets(const Digest& hash, const Digest& target_be);

// Grinds nonces from 0 until the header hash meets `target_be`, or gives up.
std::optional<MinedShare> Grind(const NotifyFields& job, std::string_view extranonce1,
                                std::string_view extranonce2, const Digest& target_be,
                                std::uint32_t max_tries = 1u << 20);

// The merkle root of a full transaction list (txids in internal order),
// computed as a whole tree.
Digest MerkleRoot(std::vector<Digest> txids);

// One decoded coinbase transaction (legacy or witness form).
struct CoinbaseView {
  ByteVec script_sig;
  std::vector<std::pair<std::int64_t, ByteVec>> outputs;
  std::vector<ByteVec> witness;  // the single input's stack; empty in legacy form
  ByteVec legacy;                // re-serialised without witness (its double hash is the txid)
  std::size_t size = 0;          // bytes it took in the block
};

// Reads the coinbase that follows the header and the transaction count.
CoinbaseView ReadCoinbase(const ByteVec& block, std::size_t offset);
// Reads a CompactSize; advances `offset`.
std::uint64_t ReadCompactSize(const ByteVec& bytes, std::size_t& offset);

}  // namespace orefold::stratum::testing
