// What the metrics cost: one share-check observation (the share path pays it),
// alone and from several threads at once, and one whole page at the label limit
// (what a scrape pays, on the metrics thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "metrics/histogram.h"
#include "metrics/render.h"

namespace orefold::metrics {
namespace {

LatencyHistogram shared_histogram;

void BM_HistogramObserve(benchmark::State& state) {
  std::chrono::nanoseconds elapsed{30'000 + state.thread_index()};
  for (auto _ : state) {
    shared_histogram.Observe(elapsed);
    benchmark::DoNotOptimize(elapsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistogramObserve)->Threads(1)->Threads(2)->Threads(4);

void BM_RenderPage(benchmark::State& state) {
  MetricsSnapshot snapshot;
  snapshot.version = "1.0.0";
  for (int i = 0; i < state.range(0); ++i) {
    const std::string worker = "bc1qexampleaccount.rig" + std::to_string(i);
    snapshot.worker_hashrates.emplace_back(worker, 1e12 + i);
    snapshot.events.by_worker[worker] = {.accepted = 1000u + i, .rejected = 3};
  }
  snapshot.share_checks = shared_histogram.Snapshot();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = Render(snapshot);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPage)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orefold::metrics

BENCHMARK_MAIN();
