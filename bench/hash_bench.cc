// SHA-256d of a block header and the Stratum merkle root: the two hashing costs of every share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "chain/hash.h"
#include "chain/merkle.h"

namespace {

using orefold::chain::Hash256;

Hash256 Filled(std::uint8_t byte) {
  Hash256 hash;
  hash.fill(byte);
  return hash;
}

void BM_DoubleSHA256Header(benchmark::State& state) {
  std::array<std::uint8_t, 80> header{};
  header[0] = 0x20;
  for (auto _ : state) {
    const Hash256 hash = orefold::chain::DoubleSHA256(header);
    benchmark::DoNotOptimize(hash);
    header[76]++;  // vary the nonce as a miner would
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoubleSHA256Header);

// Twelve branches: a block of 2048 to 4095 transactions.
constexpr int kBranches = 12;

void BM_ComputeMerkleRoot12Branches(benchmark::State& state) {
  std::vector<Hash256> branches;
  for (int i = 0; i < kBranches; ++i) branches.push_back(Filled(static_cast<std::uint8_t>(i)));
  Hash256 coinbase = Filled(0xcb);
  for (auto _ : state) {
    const Hash256 root = orefold::chain::ComputeMerkleRoot(coinbase, branches);
    benchmark::DoNotOptimize(root);
    coinbase[0]++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeMerkleRoot12Branches);

// The same with the branches as a Stratum job carries them (hex text), parsed on every call.
void BM_ComputeMerkleRoot12HexBranches(benchmark::State& state) {
  std::vector<std::string> branches;
  for (int i = 0; i < kBranches; ++i) {
    branches.push_back(orefold::chain::HashToHex(Filled(static_cast<std::uint8_t>(i))));
  }
  Hash256 coinbase = Filled(0xcb);
  for (auto _ : state) {
    const auto root = orefold::chain::ComputeMerkleRoot(coinbase, branches);
    benchmark::DoNotOptimize(root);
    coinbase[0]++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeMerkleRoot12HexBranches);

// The hashing one share needs, no more: the coinbase's double SHA-256 (a
// typical 200-byte solo coinbase), twelve merkle steps and the header's. The
// unit that the end-to-end CPU figures per share are stated in.
void BM_RawHashesPerShare(benchmark::State& state) {
  std::vector<std::uint8_t> coinbase(200, 0x5a);
  std::vector<Hash256> branches;
  for (int i = 0; i < kBranches; ++i) branches.push_back(Filled(static_cast<std::uint8_t>(i)));
  std::array<std::uint8_t, 80> header{};
  for (auto _ : state) {
    const Hash256 coinbase_hash = orefold::chain::DoubleSHA256(coinbase);
    const Hash256 root = orefold::chain::ComputeMerkleRoot(coinbase_hash, branches);
    std::copy(root.begin(), root.end(), header.begin() + 36);
    const Hash256 hash = orefold::chain::DoubleSHA256(header);
    benchmark::DoNotOptimize(hash);
    coinbase[42]++;  // a new extranonce2
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawHashesPerShare);

}  // namespace

BENCHMARK_MAIN();
