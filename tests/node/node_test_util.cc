/*
 * Implements the node-test helpers: a deadline poll, a loopback port chosen by the system and then
 * released, and a small block builder on OpenSSL SHA-256. BuildBlockHex drives the builder.
 * Coinbase serializes the coinbase with and without witness data, and returns the full form plus
 * the double SHA-256 of the stripped form as its txid. MerkleRoot folds that txid with the
 * template's txids, and the header is then hashed with rising nonces until it meets the target.
 */
#include "node/node_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "util/hex.h"

namespace orefold::node::testing {

namespace {

using util::Bytes;

Bytes Sha256d(const Bytes& data) {
  Bytes once(32), twice(32);
  SHA256(data.data(), data.size(), once.data());
  SHA256(once.data(), once.size(), twice.data());
  return twice;
}

Bytes FromHex(std::string_view hex) {
  return util::HexDecode(hex).value();
}

// Template hex is in display order, the reverse of the byte order inside blocks; this converts
// either way.
Bytes Reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

void Append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Writes the low `size` bytes, least significant first: value 0x0102 with size 4 gives 02 01 00
// 00.
void AppendLE(Bytes& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// BIP34: the height as a minimal script-number push (heights above 16 only).
Bytes HeightPush(std::int64_t height) {
  Bytes number;
  for (; height > 0; height >>= 8) number.push_back(static_cast<std::uint8_t>(height));
  // Height 201 gives the single byte 0xc9, whose top bit would read as a sign, so a zero byte
  // follows and the push is 02 c9 00.
  if (number.back() & 0x80) number.push_back(0);
  Bytes push = {static_cast<std::uint8_t>(number.size())};
  Append(push, number);
  return push;
}

// Coinbase with its witness (when `commitment` is set) and its txid.
std::pair<Bytes, Bytes> Coinbase(const chain::BlockTemplate& tmpl) {
  const bool witness = !tmpl.default_witness_commitment.empty();
  Bytes script_sig = HeightPush(tmpl.height);
  Append(script_sig, {4, 't', 'e', 's', 't'});
  Bytes in;
  AppendLE(in, 1, 4);
  // One input spending the null outpoint: 32 zero bytes and index 0xffffffff.
  Bytes body = {1};
  Append(body, Bytes(32, 0));
  AppendLE(body, 0xffffffff, 4);
  body.push_back(static_cast<std::uint8_t>(script_sig.size()));
  Append(body, script_sig);
  AppendLE(body, 0xffffffff, 4);
  body.push_back(witness ? 2 : 1);
  AppendLE(body, static_cast<std::uint64_t>(tmpl.coinbase_value), 8);
  // First output: the whole coinbase_value to the one-byte script 0x51, OP_TRUE.
  Append(body, {1, 0x51});
  if (witness) {
    Bytes commitment = FromHex(tmpl.default_witness_commitment);
    AppendLE(body, 0, 8);
    body.push_back(static_cast<std::uint8_t>(commitment.size()));
    Append(body, commitment);
  }
  // The stripped form, without marker, flag and witness, is what the txid hashes; the full form
  // goes into the block.
  Bytes stripped = in, full = in;
  Append(stripped, body);
  AppendLE(stripped, 0, 4);
  if (witness) Append(full, {0, 1});
  Append(full, body);
  if (witness) {
    Append(full, {1, 32});  // one witness item: the 32-byte reserved value
    Append(full, Bytes(32, 0));
  }
  AppendLE(full, 0, 4);
  return {full, Sha256d(stripped)};
}

Bytes MerkleRoot(std::vector<Bytes> level) {
  while (level.size() > 1) {
    // An odd level repeats its last hash, so three txids hash as (t0,t1) and (t2,t2).
    if (level.size() % 2) level.push_back(level.back());
    std::vector<Bytes> next;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      Bytes pair = level[i];
      Append(pair, level[i + 1]);
      next.push_back(Sha256d(pair));
    }
    level = std::move(next);
  }
  return level[0];
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The deadline is checked only after done() fails, so a condition that already holds returns
    // true even with a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Binding port 0 lets the system pick a free loopback port; closing the socket leaves nothing
// listening there.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string BuildBlockHex(const chain::BlockTemplate& tmpl) {
  auto [coinbase, coinbase_txid] = Coinbase(tmpl);
  std::vector<Bytes> txids = {coinbase_txid};
  for (const chain::TemplateTransaction& tx : tmpl.transactions)
    txids.push_back(Reversed(FromHex(tx.txid)));
  Bytes header;
  AppendLE(header, static_cast<std::uint64_t>(tmpl.version), 4);
  Append(header, Reversed(FromHex(tmpl.previous_block_hash)));
  Append(header, MerkleRoot(txids));
  AppendLE(header, static_cast<std::uint64_t>(tmpl.cur_time), 4);
  Append(header, Reversed(FromHex(tmpl.bits)));
  AppendLE(header, 0, 4);
  const Bytes target = FromHex(tmpl.target);
  for (std::uint32_t nonce = 0;; ++nonce) {
    for (int i = 0; i < 4; ++i) header[76 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    // The hash is reversed to display order so it compares bytewise with the target hex, which for
    // equal lengths matches numeric order.
    if (Reversed(Sha256d(header)) <= target) break;
  }
  Bytes block = header;
  block.push_back(static_cast<std::uint8_t>(1 + tmpl.transactions.size()));  // < 253 here
  Append(block, coinbase);
  for (const chain::TemplateTransaction& tx : tmpl.transactions) Append(block, FromHex(tx.data));
  return util::HexEncode(block);
}

}  // namespace orefold::node::testing
