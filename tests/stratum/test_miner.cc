/*
 * Builds and checks Stratum work the way a miner would, from raw bytes and OpenSSL's SHA-256
 * alone. ParseNotifyLine turns a notify message into NotifyFields; Grind joins the coinbase parts
 * with the extranonces, folds the merkle branches into a root, lays out an 80-byte header with
 * HeaderFor and raises the nonce until HashMeets accepts the hash against a TargetFromBits target.
 * MerkleRoot, ReadCompactSize and ReadCoinbase go the other way, reading a finished block so its
 * coinbase and root can be compared with what was mined. Bad hex and short input throw.
 */
#include "test_miner.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orefold::stratum::testing {
namespace {

// Accepts either letter case; any other character throws, so a bad notify field fails the test
// rather than hashing garbage.
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("not hex");
}

// Least significant byte first, as every integer field of a header is stored.
void PutLE32(std::uint32_t v, ByteVec& out) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads the first four bytes of an 8-digit hex word as big-endian; fewer than four bytes throws
// from at().
std::uint32_t BE32(std::string_view hex) {
  const ByteVec b = FromHex(hex);
  return (std::uint32_t{b.at(0)} << 24) | (b.at(1) << 16) | (b.at(2) << 8) | b.at(3);
}

// Notify gives version, ntime and nbits as big-endian hex, so each is flipped to little-endian
// here; the root goes in unchanged because it is already in internal order.
ByteVec HeaderFor(const NotifyFields& job, const Digest& root, std::uint32_t nonce) {
  ByteVec header;
  PutLE32(BE32(job.version), header);
  const ByteVec prev = FromHex(job.prev_hash);  // each 4-byte word is byte-swapped
  for (std::size_t i = 0; i < 32; i += 4) {
    for (int k = 3; k >= 0; --k) header.push_back(prev.at(i + k));
  }
  header.insert(header.end(), root.begin(), root.end());
  PutLE32(BE32(job.ntime), header);
  PutLE32(BE32(job.nbits), header);
  PutLE32(nonce, header);
  return header;
}

// Checking before copying means a truncated block throws out_of_range instead of reading past the
// end; offset only advances on success.
ByteVec Take(const ByteVec& bytes, std::size_t& offset, std::size_t n) {
  if (offset + n > bytes.size()) throw std::out_of_range("block too short");
  ByteVec out(bytes.begin() + offset, bytes.begin() + offset + n);
  offset += n;
  return out;
}

}  // namespace

ByteVec FromHex(std::string_view hex) {
  ByteVec out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(Nibble(hex[i]) * 16 + Nibble(hex[i + 1])));
  }
  return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string ToHex(const ByteVec& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

std::string ToHex(const Digest& digest) {
  return ToHex(digest.data(), digest.size());
}

Digest Sha256d(const ByteVec& data) {
  Digest once, twice;
  SHA256(data.data(), data.size(), once.data());
  SHA256(once.data(), once.size(), twice.data());
  return twice;
}

std::string DisplayHex(const Digest& digest) {
  Digest reversed = digest;
  std::reverse(reversed.begin(), reversed.end());
  return ToHex(reversed.data(), reversed.size());
}

// Params are positional: 0 job id, 1 previous hash, 2 and 3 the coinbase halves, 4 the branch
// list, 5 version, 6 nbits, 7 ntime, 8 the clean flag; a missing index or wrong JSON type throws.
NotifyFields ParseNotifyLine(std::string_view line) {
  const auto msg = nlohmann::json::parse(line);
  if (msg.at("method") != "mining.notify") throw std::invalid_argument("not a notify");
  const auto& p = msg.at("params");
  NotifyFields job{p.at(0), p.at(1), p.at(2), p.at(3), {}, p.at(5), p.at(6), p.at(7), p.at(8)};
  for (const auto& branch : p.at(4)) job.branches.push_back(branch);
  return job;
}

// The top byte is the exponent and the low three the mantissa, placed so its last byte lands
// exponent bytes from the end. For "207fffff" the exponent is 32, so positions 0, 1 and 2 get 7f,
// ff, ff and the rest stay zero; positions outside the array are dropped.
Digest TargetFromBits(std::string_view nbits_hex) {
  const std::uint32_t bits = BE32(nbits_hex);
  const int exponent = static_cast<int>(bits >> 24);
  Digest target{};
  for (int i = 0; i < 3; ++i) {
    const int pos = 32 - exponent + i;  // big-endian position of mantissa byte i
    if (pos >= 0 && pos < 32) target[pos] = static_cast<std::uint8_t>(bits >> (8 * (2 - i)));
  }
  return target;
}

// Reversing gives a big-endian number, and std::array compares bytewise from the front, which for
// equal-length big-endian values is numeric order.
bool HashMeets(const Digest& hash, const Digest& target_be) {
  Digest be = hash;
  std::reverse(be.begin(), be.end());
  return be <= target_be;
}

std::optional<MinedShare> Grind(const NotifyFields& job, std::string_view extranonce1,
                                std::string_view extranonce2, const Digest& target_be,
                                std::uint32_t max_tries) {
  MinedShare share;
  share.coinbase =
      FromHex(job.coinbase1 + std::string(extranonce1) + std::string(extranonce2) + job.coinbase2);
  // Each branch is a right-hand sibling: root becomes Sha256d(root || branch), so with no branches
  // the coinbase hash itself is the root.
  Digest root = Sha256d(share.coinbase);
  for (const std::string& branch : job.branches) {
    ByteVec joined(root.begin(), root.end());
    const ByteVec b = FromHex(branch);
    joined.insert(joined.end(), b.begin(), b.end());
    root = Sha256d(joined);
  }
  for (std::uint32_t nonce = 0; nonce < max_tries; ++nonce) {
    share.header = HeaderFor(job, root, nonce);
    share.hash = Sha256d(share.header);
    if (HashMeets(share.hash, target_be)) {
      char text[9];
      // The header holds the nonce little-endian, but the submitted text is its big-endian hex, so
      // 1 becomes "00000001".
      std::snprintf(text, sizeof text, "%08x", nonce);
      share.nonce = text;
      return share;
    }
  }
  return std::nullopt;
}

// An odd level repeats its last hash: [a, b, c] becomes [a, b, c, c], then [H(ab), H(cc)], then
// the root. One txid is returned as is; an empty list throws from at().
Digest MerkleRoot(std::vector<Digest> level) {
  while (level.size() > 1) {
    if (level.size() % 2 == 1) level.push_back(level.back());
    std::vector<Digest> next;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      ByteVec joined(level[i].begin(), level[i].end());
      joined.insert(joined.end(), level[i + 1].begin(), level[i + 1].end());
      next.push_back(Sha256d(joined));
    }
    level = std::move(next);
  }
  return level.at(0);
}

// Below 253 the byte is the value; 253, 254 and 255 announce 2, 4 and 8 little-endian bytes, so fd
// 10 27 reads as 0x2710, 10000.
std::uint64_t ReadCompactSize(const ByteVec& bytes, std::size_t& offset) {
  const std::uint8_t first = Take(bytes, offset, 1)[0];
  if (first < 253) return first;
  const std::size_t width = first == 253 ? 2 : first == 254 ? 4 : 8;
  const ByteVec raw = Take(bytes, offset, width);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{raw[i]} << (8 * i);
  return value;
}

CoinbaseView ReadCoinbase(const ByteVec& block, std::size_t offset) {
  const std::size_t start = offset;
  CoinbaseView view;
  const ByteVec version = Take(block, offset, 4);
  // A witness transaction has a 00 marker and 01 flag where the input count would be; since
  // exactly one input is required below, a legacy coinbase cannot start with 00 here.
  const bool witness = block.at(offset) == 0x00 && block.at(offset + 1) == 0x01;
  if (witness) offset += 2;
  const std::size_t body_start = offset;
  if (ReadCompactSize(block, offset) != 1) throw std::runtime_error("coinbase needs one input");
  Take(block, offset, 36);  // previous output
  view.script_sig = Take(block, offset, ReadCompactSize(block, offset));
  Take(block, offset, 4);  // sequence
  const std::uint64_t outputs = ReadCompactSize(block, offset);
  for (std::uint64_t i = 0; i < outputs; ++i) {
    const ByteVec value = Take(block, offset, 8);
    std::int64_t amount = 0;
    for (int k = 0; k < 8; ++k) amount |= std::int64_t{value[k]} << (8 * k);
    view.outputs.emplace_back(amount, Take(block, offset, ReadCompactSize(block, offset)));
  }
  // The span from input count to the last output is kept so legacy can be rebuilt as version, body
  // and lock time, leaving out the marker, flag and witness stack.
  const ByteVec body(block.begin() + body_start, block.begin() + offset);
  if (witness) {
    const std::uint64_t items = ReadCompactSize(block, offset);
    for (std::uint64_t i = 0; i < items; ++i) {
      view.witness.push_back(Take(block, offset, ReadCompactSize(block, offset)));
    }
  }
  const ByteVec lock_time = Take(block, offset, 4);
  view.legacy = version;
  view.legacy.insert(view.legacy.end(), body.begin(), body.end());
  view.legacy.insert(view.legacy.end(), lock_time.begin(), lock_time.end());
  // Counts the marker, flag and witness too, so the caller can step to the next transaction.
  view.size = offset - start;
  return view;
}

}  // namespace orefold::stratum::testing
