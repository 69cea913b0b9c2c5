// Share path and write throughput of the share buffer on a real WAL database
// file in the temporary directory.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "database/buffer.h"
#include "database/db.h"

namespace orefold::database {
namespace {

namespace fs = std::filesystem;

// A database file in a fresh temporary directory, removed afterwards.
class BenchDb {
 public:
  BenchDb() {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("orefold-bench-" + std::to_string(random()));
    auto db = DB::Open((dir_ / "orefold.db").string());
    if (db) db_ = std::move(*db);
  }
  ~BenchDb() {
    db_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  DB* get() { return db_.get(); }

 private:
  fs::path dir_;
  std::unique_ptr<DB> db_;
};

ShareEntry SampleShare(int i) {
  return {.timestamp = 1700000000 + i / 100,
          .miner_id = "miner-" + std::to_string(i % 16),
          .worker = "",
          .difficulty = 2048.5,
          .session_diff = 1024,
          .accepted = true,
          .reject_reason = ""};
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The share path: what a session thread pays per share while the database
// keeps up. Each iteration adds a burst of 100 (the 100th wakes the flush
// thread) and times it in the calling thread's CPU time; "wall_ns_per_add"
// also counts the moments the woken flush thread takes the core from it. The
// batch is then written outside the timed part.
void BM_BufferAddShare(benchmark::State& state) {
  BenchDb bench_db;
  Buffer buffer(*bench_db.get(), {.batch_size = static_cast<std::size_t>(state.range(0))});
  const ShareEntry share = SampleShare(7);
  constexpr int kBurst = 100;
  double wall_seconds = 0;
  for (auto _ : state) {
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpuSeconds();
    for (int i = 0; i < kBurst; ++i) buffer.AddShare(share);
    state.SetIterationTime(ThreadCpuSeconds() - cpu_start);
    wall_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (!buffer.Flush()) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.counters["wall_ns_per_add"] =
      wall_seconds * 1e9 / static_cast<double>(state.iterations() * kBurst);
}
// Arg: the batch size. 100 is the buffer's own; with 101 no add of the burst
// wakes the flush thread, which isolates the append from the wake-up.
BENCHMARK(BM_BufferAddShare)->Arg(100)->Arg(101)->Iterations(3000)->UseManualTime();

// The same share path flat out from one or two threads: producers outrun the
// database, so the pending list grows between writes and the flush thread
// competes for the lock and the two cores.
void BM_BufferAddShareFlatOut(benchmark::State& state) {
  // Shared by the benchmark's threads; set up and torn down by thread 0 at the
  // barriers around the timed loop.
  static std::unique_ptr<BenchDb> bench_db;
  static std::unique_ptr<Buffer> buffer;
  if (state.thread_index() == 0) {
    bench_db = std::make_unique<BenchDb>();
    buffer = std::make_unique<Buffer>(*bench_db->get());
  }
  const ShareEntry share = SampleShare(state.thread_index());
  for (auto _ : state) buffer->AddShare(share);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    buffer.reset();
    bench_db.reset();
  }
}
BENCHMARK(BM_BufferAddShareFlatOut)->Threads(1)->Threads(2)->UseRealTime();

// Sustained rows per second through the buffer: the producer adds as fast as
// it can and Stop returns when every row is in the table.
void BM_BufferSustainedRows(benchmark::State& state) {
  BenchDb bench_db;
  const int rows = static_cast<int>(state.range(0));
  std::vector<ShareEntry> shares;
  for (int i = 0; i < rows; ++i) shares.push_back(SampleShare(i));
  for (auto _ : state) {
    Buffer buffer(*bench_db.get());
    for (const ShareEntry& share : shares) buffer.AddShare(share);
    if (!buffer.Stop()) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_BufferSustainedRows)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One InsertShares transaction per batch of fixed size: the buffer's floor
// when shares arrive slowly enough that every batch is exactly 100.
void BM_InsertSharesBatch(benchmark::State& state) {
  BenchDb bench_db;
  std::vector<ShareEntry> batch;
  for (int i = 0; i < state.range(0); ++i) batch.push_back(SampleShare(i));
  for (auto _ : state) {
    if (!bench_db.get()->InsertShares(batch)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertSharesBatch)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace
}  // namespace orefold::database

BENCHMARK_MAIN();
