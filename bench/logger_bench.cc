// What a caller pays for one log line with the file attached (a forwarded share
// logs four), from one and from several threads. `file_share` is the fraction of
// the lines that reached the file (counted by the hook); below 1 the writer
// could not keep up and dropped the rest.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "logger/logger.h"

namespace orefold::logger {
namespace {

// A log directory of its own, removed with its files at the end.
class LogDir {
 public:
  LogDir()
      : path_(std::filesystem::temp_directory_path() /
              ("orefold-logger-bench-" + std::to_string(::getpid()))) {}
  ~LogDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  LogDir(const LogDir&) = delete;
  LogDir& operator=(const LogDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One logger shared by the benchmark's threads, made and dropped by thread 0
// (the library starts and stops every thread's loop together).
struct Shared {
  std::unique_ptr<LogDir> dir;
  std::shared_ptr<Logger> log;
  std::atomic<std::uint64_t> written{0};
};

Shared& TheShared() {
  static Shared shared;
  return shared;
}

void BM_InfofToFile(benchmark::State& state) {
  Shared& shared = TheShared();
  if (state.thread_index() == 0) {
    shared.dir = std::make_unique<LogDir>();
    shared.log = *Logger::New(shared.dir->Path(), "info");
    shared.written = 0;
    shared.log->OnNewEntry = [&shared](const LogEntry& e) {
      if (e.Component == "proxy") shared.written.fetch_add(1, std::memory_order_relaxed);
    };
  }
  const int worker = state.thread_index();
  std::uint64_t i = 0;
  for (auto _ : state) {
    shared.log->Infof("proxy", "[SHARE-IN] rig-{}.worker job {:x} nonce {:08x} diff {}", worker,
                      i, static_cast<std::uint32_t>(i * 2654435761u), 65536);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    shared.log.reset();  // the writer drains what is queued before it stops
    shared.dir.reset();
    const double calls = static_cast<double>(state.iterations()) * state.threads();
    state.counters["file_share"] = static_cast<double>(shared.written.load()) / calls;
  }
}
BENCHMARK(BM_InfofToFile)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// Below the level: the filter alone.
void BM_DebugFiltered(benchmark::State& state) {
  Shared& shared = TheShared();
  if (state.thread_index() == 0) {
    shared.dir = std::make_unique<LogDir>();
    shared.log = *Logger::New(shared.dir->Path(), "info");
  }
  for (auto _ : state) shared.log->Debugf("proxy", "never {}", 1);
  if (state.thread_index() == 0) {
    shared.log.reset();
    shared.dir.reset();
  }
}
BENCHMARK(BM_DebugFiltered)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace
}  // namespace orefold::logger

BENCHMARK_MAIN();
