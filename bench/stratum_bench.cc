// Share validation, job creation and notify encoding of the Stratum core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "chain/hash.h"
#include "coin/coins.h"
#include "stratum/job_manager.h"
#include "stratum/share_validator.h"
#include "util/hex.h"

namespace orefold::stratum {
namespace {

constexpr const char* kAddress = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";

// A template whose transactions have distinct made-up txids; 3000 transactions
// plus the coinbase give a job with 12 merkle branches.
std::shared_ptr<const chain::BlockTemplate> MakeTemplate(int tx_count) {
  auto tpl = std::make_shared<chain::BlockTemplate>();
  tpl->version = 0x20000000;
  tpl->previous_block_hash = std::string(16, '0') + std::string(48, 'a');
  tpl->coinbase_value = 312500000;
  tpl->cur_time = 1700000000;
  tpl->bits = "1d00ffff";
  tpl->height = 840000;
  tpl->default_witness_commitment = "6a24aa21a9ed" + std::string(64, 'e');
  for (int i = 0; i < tx_count; ++i) {
    char txid[65];
    std::snprintf(txid, sizeof txid, "%064x", i + 1);
    tpl->transactions.push_back({std::string(500, 'b'), txid, txid, 1000, 1, 800});
  }
  return tpl;
}

struct Fixture {
  JobManager manager{coin::Get("btc"), kAddress, "/Orefold/"};
  JobPtr job = manager.CreateJob(MakeTemplate(3000), 4).value();
};

// The server forgets a job's duplicate keys when newer jobs replace it; a job
// here lives for this many shares (a large farm's shares over a few minutes).
constexpr std::uint32_t kSharesPerJob = 10000;

void ValidateShares(benchmark::State& state, bool skip_duplicate_check) {
  Fixture fixture;
  ShareValidator validator(fixture.manager, skip_duplicate_check);
  ShareSubmission share{"rig", fixture.job->id, "00000000", fixture.job->ntime, "", "", 0};
  std::uint32_t nonce = 0;
  char text[9];
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%08x", nonce++);
    share.nonce = text;
    benchmark::DoNotOptimize(validator.ValidateShare("0a0b0c0d", share));
    if (nonce % kSharesPerJob == 0) validator.CleanDuplicates({});
  }
  state.counters["branches"] = static_cast<double>(fixture.job->merkle_branches.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_ValidateShare(benchmark::State& state) {
  ValidateShares(state, false);
}
void BM_ValidateShareNoDuplicateCheck(benchmark::State& state) {
  ValidateShares(state, true);
}

// The hashing one validation cannot avoid: the coinbase, one pair per branch
// and the header. This is the ceiling ValidateShare is measured against.
void BM_RawHashesPerShare(benchmark::State& state) {
  Fixture fixture;
  const util::Bytes coinbase =
      util::HexDecode(fixture.job->coinbase1 + "0a0b0c0d00000000" + fixture.job->coinbase2).value();
  const util::Bytes pair(64, 0x11);
  const util::Bytes header(80, 0x22);
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain::DoubleSHA256(coinbase));
    for (std::size_t i = 0; i < fixture.job->merkle_branches.size(); ++i) {
      benchmark::DoNotOptimize(chain::DoubleSHA256(pair));
    }
    benchmark::DoNotOptimize(chain::DoubleSHA256(header));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CreateJob(benchmark::State& state) {
  const auto tpl = MakeTemplate(4000);
  JobManager manager(coin::Get("btc"), kAddress, "/Orefold/");
  for (auto _ : state) benchmark::DoNotOptimize(manager.CreateJob(tpl, 4));
}

void BM_EncodeNotification(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) benchmark::DoNotOptimize(EncodeJobNotification(*fixture.job, true));
}

BENCHMARK(BM_ValidateShare);
BENCHMARK(BM_ValidateShareNoDuplicateCheck);
BENCHMARK(BM_RawHashesPerShare);
BENCHMARK(BM_CreateJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNotification);

}  // namespace
}  // namespace orefold::stratum

BENCHMARK_MAIN();
