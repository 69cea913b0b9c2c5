// SubmitShare round trips through one upstream client with many submits in
// flight, and the client's own CPU time per forwarded share.
//
// Two peers: the answering pool of tools/stratum-bench on a thread of this
// process (answers every request at once with true, so the client is the
// limit), and tools/fakepool
// (which checks every share in Python, so it is the limit). Client CPU is the
// process's CPU time minus the answering peer thread's; fakepool's CPU is read
// from its child-process usage once it has ended.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <optional>
#include <ctime>
#include <semaphore>
#include <string>
#include <thread>

#include "answering_pool.h"
#include "support/fakepool_process.h"
#include "upstream/client.h"

namespace {

using orefold::upstream::Client;
using orefold::upstream::ShareSubmission;
using orefold::upstream::SubmitVerdict;

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Submits state.iterations() copies of `share`, each with its own
// extranonce2, keeping up to `window` in flight.
int SubmitAll(benchmark::State& state, Client& client, int window, ShareSubmission share) {
  std::counting_semaphore<1 << 20> slots(window);
  std::atomic<int> accepted{0};
  std::atomic<int> answered{0};
  int sent = 0;
  for (auto _ : state) {
    share.extranonce2 = fmt::format("{:016x}", ++sent);
    slots.acquire();
    client.SubmitShareAsync(share, [&](SubmitVerdict verdict) {
      if (verdict.accepted) ++accepted;
      ++answered;
      slots.release();
    });
  }
  while (answered.load() < sent) std::this_thread::sleep_for(std::chrono::microseconds(100));
  state.SetItemsProcessed(sent);
  return accepted.load();
}

void BM_SubmitToAnsweringPeer(benchmark::State& state) {
  orefold::bench::AnsweringPool peer;
  auto client = orefold::upstream::NewClient("127.0.0.1:" + std::to_string(peer.Port()), "rig1",
                                             "x", nullptr);
  if (auto connected = client->Connect(); !connected) {
    state.SkipWithError(connected.error().Message().c_str());
    return;
  }
  const double process_cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double peer_cpu = peer.ServingCpuSeconds();
  const int accepted = SubmitAll(state, *client, static_cast<int>(state.range(0)),
                                 {"rig1", "1", "", "5f5e1000", "00000000", ""});
  const double client_cpu =
      Seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu - (peer.ServingCpuSeconds() - peer_cpu);
  const double shares = static_cast<double>(state.iterations());
  state.counters["client_cpu_us_per_share"] = client_cpu / shares * 1e6;
  state.counters["peer_cpu_us_per_share"] = (peer.ServingCpuSeconds() - peer_cpu) / shares * 1e6;
  state.counters["accepted"] = accepted;
  client->Stop();
}
BENCHMARK(BM_SubmitToAnsweringPeer)->Arg(1)->Arg(64)->Arg(512)->UseRealTime()->MinTime(2);

void BM_SubmitToFakepool(benchmark::State& state) {
  const double children_cpu = ChildrenCpuSeconds();
  double client_cpu = 0;
  {
    auto pool = orefold::testing::FakePoolProcess::Start({.difficulty = 0});
    if (!pool) {
      state.SkipWithError(pool.error().Message().c_str());
      return;
    }
    auto client = orefold::upstream::NewClient((*pool)->Address(), "rig1", "x", nullptr);
    if (auto connected = client->Connect(); !connected) {
      state.SkipWithError(connected.error().Message().c_str());
      return;
    }
    // fakepool sends a clean job right after authorize; shares on it are fully checked.
    std::optional<orefold::upstream::JobParams> job;
    for (int i = 0; i < 200 && !job; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      job = client->DrainEarlyJob();
    }
    if (!job) {
      state.SkipWithError("no job from fakepool");
      return;
    }
    const double process_cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const int accepted = SubmitAll(state, *client, static_cast<int>(state.range(0)),
                                   {"rig1", job->job_id, "", job->ntime, "00000000", ""});
    state.counters["accepted"] = accepted;
    client_cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu;
    client->Stop();
  }  // fakepool ends here, so its CPU time shows in the children's usage
  const double shares = static_cast<double>(state.iterations());
  state.counters["client_cpu_us_per_share"] = client_cpu / shares * 1e6;
  state.counters["pool_cpu_us_per_share"] = (ChildrenCpuSeconds() - children_cpu) / shares * 1e6;
}
BENCHMARK(BM_SubmitToFakepool)->Arg(64)->UseRealTime()->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
