// The same caller-side measure as logger_bench, for spdlog's asynchronous logger
// with its rotating file sink (queue of 8192, one writer thread, lines dropped
// when full), the candidate that was weighed against Orefold's own writer. It
// covers the file only: no memory list for the page and no hook.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::filesystem::path LogPath() {
  return std::filesystem::temp_directory_path() /
         ("orefold-spdlog-bench-" + std::to_string(::getpid())) / "orefold.log";
}

std::shared_ptr<spdlog::logger>& TheLogger() {
  static std::shared_ptr<spdlog::logger> log;
  return log;
}

void BM_SpdlogAsyncInfoToFile(benchmark::State& state) {
  auto& log = TheLogger();
  if (state.thread_index() == 0) {
    spdlog::init_thread_pool(8192, 1);
    log = spdlog::create_async_nb<spdlog::sinks::rotating_file_sink_mt>(
        "orefold", LogPath().string(), 20 * 1024 * 1024, 5);
    log->set_pattern("[%Y-%m-%d %H:%M:%S] [%l] %v");
  }
  const int worker = state.thread_index();
  std::uint64_t i = 0;
  for (auto _ : state) {
    log->info("[{}] [SHARE-IN] rig-{}.worker job {:x} nonce {:08x} diff {}", "proxy", worker, i,
              static_cast<std::uint32_t>(i * 2654435761u), 65536);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const double calls = static_cast<double>(state.iterations()) * state.threads();
    state.counters["file_share"] =
        1.0 - static_cast<double>(spdlog::thread_pool()->overrun_counter()) / calls;
    log.reset();
    spdlog::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(LogPath().parent_path(), ec);
  }
}
BENCHMARK(BM_SpdlogAsyncInfoToFile)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
