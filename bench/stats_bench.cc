// Share-path and read costs of the miner registry and statistics aggregator.
#include <benchmark/benchmark.h>

#include <string>

#include "miner/registry.h"
#include "miner/stats_aggregator.h"

namespace orefold::miner {
namespace {

// Every iteration records one accepted share of difficulty 1024 under the same miner name, so the
// measure covers repeated updates to one existing miner rather than first-time inserts.
void BM_AggregatorRecordShare(benchmark::State& state) {
  StatsAggregator stats;
  const std::string miner = "miner-7";
  for (auto _ : state) stats.RecordShare(miner, 1024, true);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AggregatorRecordShare);

void BM_RegistryRecordShare(benchmark::State& state) {
  Registry registry;
  // Sixty-four miners, miner-0 to miner-63, are registered first so that each share looks up
  // miner-7 among a populated registry.
  for (int i = 0; i < 64; ++i) registry.Register({.id = "miner-" + std::to_string(i)});
  const std::string miner = "miner-7";
  for (auto _ : state) registry.RecordShare(miner, 5000, true);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryRecordShare);

// Worst case: a full record list, every record inside the window.
void BM_DashboardStatsFullWindow(benchmark::State& state) {
  StatsAggregator stats;
  // Share i goes to miner i % 16, so each of the 16 miners holds 625 of the 10000 records.
  for (int i = 0; i < 10000; ++i) stats.RecordShare("miner-" + std::to_string(i % 16), 1024, true);
  for (auto _ : state) benchmark::DoNotOptimize(stats.GetDashboardStats(16, 8e13, 6e20, 1, true));
}
BENCHMARK(BM_DashboardStatsFullWindow);

void BM_MinerHashrateFullWindow(benchmark::State& state) {
  StatsAggregator stats;
  // The list is filled the same way, so miner-3 owns 625 records and the estimate still has all
  // 10000 to pass over.
  for (int i = 0; i < 10000; ++i) stats.RecordShare("miner-" + std::to_string(i % 16), 1024, true);
  const std::string miner = "miner-3";
  for (auto _ : state) benchmark::DoNotOptimize(stats.EstimateMinerHashrate(miner));
}
BENCHMARK(BM_MinerHashrateFullWindow);

}  // namespace
}  // namespace orefold::miner

BENCHMARK_MAIN();
