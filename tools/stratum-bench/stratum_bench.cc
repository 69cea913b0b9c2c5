// stratum-bench: load generator for the Stratum server. It connects N miners
// (subscribe, authorize, first job), reports the server's resident memory per
// idle miner and how long a new job takes to reach the first, median and last
// miner, then submits unique shares for T seconds, either at a fixed total
// rate (--rate) or as fast as answers come back with --pipeline requests in
// flight per miner, and prints the counts, shares per second, the server's
// CPU time per answered share and answer latency percentiles. For a soak,
// --interval prints the answers, their latency, the server's memory and open
// files and the miners it dropped every S seconds of the share phase, and
// --block-every moves the node's tip every S seconds during the shares.
//
// Three servers under test:
//   - stratum-bench-server (default), started here; job broadcasts are
//     triggered through its standard input (--broadcasts).
//   - a running Orefold in solo mode on tools/fakenode (--connect PORT
//     --server-pid PID); with --node-rpc the tip is moved --blocks times and
//     each block change is timed from the node's hashblock publish.
//     bench/solo_bench.py starts all three.
//   - a running Orefold in proxy mode on stratum-bench-pool (--connect,
//     --server-pid, --pool-control PORT): --jobs new pool jobs are each timed
//     from the pool's send; after the shares the pool's count of submits and
//     its CPU time are read, to check that every accepted share reached it.
//     bench/proxy_bench.py starts all three.
//
//   stratum-bench [--miners 1000] [--seconds 10] [--rate 0] [--pipeline 8]
//                 [--broadcasts 5] [--server path/to/stratum-bench-server]
//                 [--connect PORT --server-pid PID]
//                 [--node-rpc PORT --node-auth user:pass --blocks 10 --block-every 0]
//                 [--interval 0]
//                 [--pool-control PORT --jobs 10]
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "child_process.h"
#include "load_client.h"
#include "node_control.h"
#include "pool_control.h"
#include "process_usage.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using orefold::bench::ChildProcess;
using orefold::bench::LoadClient;
using orefold::bench::LoadCounters;
using orefold::bench::LoadStats;
using orefold::bench::NodeControl;
using orefold::bench::Phase;
using orefold::bench::PoolControl;
using orefold::bench::PoolStats;
using orefold::bench::ProcessUsage;
using orefold::bench::ReadProcessUsage;

namespace {

struct Options {
  std::string server;
  int miners = 1000;
  double seconds = 10;
  double rate = 0;  // total shares per second; 0: pipelined, as fast as possible
  int pipeline = 8;
  int broadcasts = 5;
  int connect_port = 0;  // a running server instead of the harness
  pid_t server_pid = 0;
  int node_port = 0;
  std::string node_auth = "user:pass";
  int blocks = 10;
  double block_every = 0;  // seconds between tip moves during the shares; 0: none
  double interval = 0;     // seconds between reports during the shares; 0: none
  int pool_control_port = 0;
  int jobs = 10;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.server = (std::filesystem::path(argv[0]).parent_path() / "stratum-bench-server").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--server") options.server = value;
    if (name == "--miners") options.miners = std::stoi(value);
    if (name == "--seconds") options.seconds = std::stod(value);
    if (name == "--rate") options.rate = std::stod(value);
    if (name == "--pipeline") options.pipeline = std::stoi(value);
    if (name == "--broadcasts") options.broadcasts = std::stoi(value);
    if (name == "--connect") options.connect_port = std::stoi(value);
    if (name == "--server-pid") options.server_pid = std::stoi(value);
    if (name == "--node-rpc") options.node_port = std::stoi(value);
    if (name == "--node-auth") options.node_auth = value;
    if (name == "--blocks") options.blocks = std::stoi(value);
    if (name == "--block-every") options.block_every = std::stod(value);
    if (name == "--interval") options.interval = std::stod(value);
    if (name == "--pool-control") options.pool_control_port = std::stoi(value);
    if (name == "--jobs") options.jobs = std::stoi(value);
  }
  return options;
}

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
  return values[index];
}

// One new job's arrival at the miners, in ms after `t0_ns`.
struct Spread {
  double first = 0;
  double median = 0;
  double last = 0;
};

// Waits until every miner has the clean job that `trigger` causes; `trigger`
// returns the wall-clock time the figures count from (or a later call does,
// through `origin`, when the start is only known afterwards).
std::optional<Spread> TimeCleanJob(LoadCounters& counters, int miners,
                                   const std::function<std::int64_t()>& trigger,
                                   const std::function<std::int64_t(std::int64_t)>& origin) {
  counters.arrivals = 0;
  const std::int64_t t0 = origin(trigger());
  if (!WaitFor([&] { return counters.arrivals.load() >= miners; }, 10s)) {
    fmt::print("only {} of {} miners got the clean job\n", counters.arrivals.load(), miners);
    return std::nullopt;
  }
  std::vector<double> ms;
  for (std::int64_t t : counters.clean_arrival_ns) ms.push_back(static_cast<double>(t - t0) / 1e6);
  std::sort(ms.begin(), ms.end());
  return Spread{ms.front(), ms[ms.size() / 2], ms.back()};
}

void ReportSpreads(const std::string& what, const std::vector<Spread>& spreads) {
  std::vector<double> lasts;
  for (const Spread& s : spreads) {
    fmt::print("{}: first {:.2f} ms, median {:.2f} ms, last {:.2f} ms\n", what, s.first, s.median,
               s.last);
    lasts.push_back(s.last);
  }
  if (lasts.empty()) return;
  fmt::print("{} to the last miner over {} runs: p50 {:.2f} ms, p99 {:.2f} ms\n", what,
             lasts.size(), Percentile(lasts, 0.5), Percentile(lasts, 0.99));
}

// `count` new clean jobs, each timed from the wall-clock time `send` returns.
void MeasureNewJobs(const std::string& what, int count, LoadCounters& counters, int miners,
                    const std::function<std::int64_t()>& send) {
  std::vector<Spread> spreads;
  for (int i = 0; i < count; ++i) {
    const auto spread = TimeCleanJob(counters, miners, send, [](std::int64_t t0) { return t0; });
    if (spread) spreads.push_back(*spread);
    std::this_thread::sleep_for(200ms);
  }
  ReportSpreads(what, spreads);
}

// The harness builds the job first and reports the time just before it
// broadcasts it: the figure is the broadcast's alone.
void MeasureBroadcasts(ChildProcess& server, LoadCounters& counters, const Options& options) {
  MeasureNewJobs("job broadcast", options.broadcasts, counters, options.miners, [&] {
    server.WriteLine("job");
    const std::string answer = server.ReadLine().value_or("");  // "broadcast <id> <ns>"
    return std::stoll(answer.substr(answer.rfind(' ') + 1));
  });
}

// From the pool's write of mining.notify to its arrival at each miner: the
// proxy's whole relay (upstream read, job registration, broadcast).
void MeasureJobRelays(PoolControl& pool, LoadCounters& counters, const Options& options) {
  MeasureNewJobs("job relay", options.jobs, counters, options.miners,
                 [&] { return pool.SendJob(); });
}

// From the node's hashblock publish to the clean job at each miner: the
// server's whole block change (notification, template fetch, job build,
// broadcast).
void MeasureBlockChanges(NodeControl& node, LoadCounters& counters, const Options& options) {
  std::vector<Spread> spreads;
  for (int i = 0; i < options.blocks; ++i) {
    const auto spread = TimeCleanJob(
        counters, options.miners,
        [&] {
          node.Call("generate", {1});
          return std::int64_t{0};
        },
        [&](std::int64_t) { return node.Call("getlastpublish").get<std::int64_t>(); });
    if (spread) spreads.push_back(*spread);
    std::this_thread::sleep_for(500ms);
  }
  ReportSpreads("block change", spreads);
}

void StartShares(asio::io_context& io, std::vector<std::unique_ptr<LoadClient>>& clients,
                 LoadCounters& counters, const Options& options) {
  counters.phase = Phase::kShares;
  asio::post(io, [&] {
    const auto n = static_cast<double>(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (options.rate > 0) {
        const std::chrono::nanoseconds interval(static_cast<std::int64_t>(1e9 * n / options.rate));
        const auto offset = interval * static_cast<std::int64_t>(i) / clients.size();
        asio::co_spawn(io, clients[i]->Pace(interval, offset), asio::detached);
      } else {
        clients[i]->StartPipeline(options.pipeline);
      }
    }
  });
}

// The answers so far, copied on the io thread, which owns LoadStats; the
// latencies only from index `from` on.
LoadStats AnswersSince(asio::io_context& io, const LoadStats& stats, std::size_t from) {
  std::promise<LoadStats> copy;
  asio::post(io, [&] {
    const auto begin = stats.latencies_us.begin() + static_cast<std::ptrdiff_t>(from);
    copy.set_value({stats.accepted, stats.rejected, {begin, stats.latencies_us.end()}});
  });
  return copy.get_future().get();
}

// One line per interval of a long share phase: answers and their latency in
// the interval, the server's resident memory and open files at its end, and
// the authorised miners the server has dropped so far.
class IntervalReport {
 public:
  IntervalReport(asio::io_context& io, const LoadStats& stats, const LoadCounters& counters,
                 pid_t server_pid)
      : io_(io), stats_(stats), counters_(counters), server_pid_(server_pid) {}

  void Print() {
    LoadStats now = AnswersSince(io_, stats_, seen_);
    auto& l = now.latencies_us;
    const double max = l.empty() ? 0 : *std::max_element(l.begin(), l.end());
    const auto usage = ReadProcessUsage(server_pid_);
    fmt::print(
        "interval {} (to {:.1f} s): accepted {} rejected {}, answer latency p50 {:.3f} ms p99 "
        "{:.3f} ms max "
        "{:.3f} ms; server resident {} kB, open files {}; miners disconnected {}\n",
        ++number_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
        now.accepted - last_.accepted, now.rejected - last_.rejected, Percentile(l, 0.5) / 1e3,
        Percentile(l, 0.99) / 1e3, max / 1e3, usage.resident_kb, usage.open_files,
        counters_.disconnected.load());
    seen_ += l.size();
    last_.accepted = now.accepted;
    last_.rejected = now.rejected;
  }

 private:
  asio::io_context& io_;
  const LoadStats& stats_;
  const LoadCounters& counters_;
  const pid_t server_pid_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int number_ = 0;
  std::size_t seen_ = 0;
  LoadStats last_;
};

// A deadline that repeats every `every_s` seconds from `start`; never due
// when `every_s` is 0.
class Ticker {
 public:
  using Clock = std::chrono::steady_clock;
  Ticker(Clock::time_point start, double every_s)
      : every_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(every_s))),
        next_(every_s > 0 ? start + every_ : Clock::time_point::max()) {}

  Clock::time_point Next() const { return next_; }
  bool Due() {
    if (Clock::now() < next_) return false;
    next_ += every_;
    return true;
  }

 private:
  Clock::duration every_;
  Clock::time_point next_;
};

// The share phase's --seconds, with the tip moves and interval reports asked for.
void RunShares(const Options& options, NodeControl* node, IntervalReport& report) {
  const auto start = Ticker::Clock::now();
  const auto end = start + std::chrono::duration_cast<Ticker::Clock::duration>(
                               std::chrono::duration<double>(options.seconds));
  Ticker blocks(start, node ? options.block_every : 0);
  Ticker reports(start, options.interval);
  while (Ticker::Clock::now() < end) {
    std::this_thread::sleep_until(std::min({end, blocks.Next(), reports.Next()}));
    if (reports.Due()) report.Print();  // first: a tip move may take the node seconds
    if (blocks.Due()) node->Call("generate", {1});
  }
}

void Report(LoadStats& stats, double elapsed_s, double server_cpu_s, double generator_cpu_s) {
  const double answered = static_cast<double>(stats.accepted + stats.rejected);
  fmt::print("accepted {} rejected {} in {:.1f} s: {:.0f} shares/s\n", stats.accepted,
             stats.rejected, elapsed_s, answered / elapsed_s);
  if (answered > 0) {
    fmt::print("server CPU {:.2f} s: {:.1f} us per answered share\n", server_cpu_s,
               server_cpu_s * 1e6 / answered);
  }
  fmt::print("generator CPU {:.2f} s\n", generator_cpu_s);
  auto& l = stats.latencies_us;
  const double max = l.empty() ? 0 : *std::max_element(l.begin(), l.end());
  fmt::print("answer latency: p50 {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms\n",
             Percentile(l, 0.5) / 1e3, Percentile(l, 0.99) / 1e3, max / 1e3);
}

// Forwarding is asynchronous: the last shares may reach the pool a little
// after their miners had the answer.
void ReportPool(PoolControl& pool, const PoolStats& before, const LoadStats& stats,
                double elapsed_s) {
  PoolStats now = pool.Stats();
  for (int i = 0; i < 100 && now.submits - before.submits < stats.accepted; ++i) {
    std::this_thread::sleep_for(50ms);
    now = pool.Stats();
  }
  const auto received = static_cast<double>(now.submits - before.submits);
  fmt::print("pool received {} of {} accepted shares: {:.0f} forwarded shares/s\n",
             now.submits - before.submits, stats.accepted, received / elapsed_s);
  if (received > 0) {
    fmt::print("pool CPU {:.2f} s: {:.1f} us per received share\n",
               now.cpu_seconds - before.cpu_seconds,
               (now.cpu_seconds - before.cpu_seconds) * 1e6 / received);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines reach a piped reader at once
  const Options options = ParseOptions(argc, argv);
  const bool use_harness = options.connect_port == 0;
  std::optional<ChildProcess> harness =
      use_harness ? ChildProcess::Start(options.server) : std::nullopt;
  std::uint16_t port = static_cast<std::uint16_t>(options.connect_port);
  pid_t server_pid = options.server_pid;
  if (use_harness) {
    if (!harness) {
      fmt::print(stderr, "cannot start {}\n", options.server);
      return 1;
    }
    const std::string ready = harness->ReadLine().value_or("");  // "port <n>"
    port = static_cast<std::uint16_t>(std::stoi(ready.substr(ready.find(' ') + 1)));
    server_pid = harness->Pid();
  }
  const ProcessUsage before = ReadProcessUsage(server_pid);

  asio::io_context io(1);
  auto work = asio::make_work_guard(io);
  LoadCounters counters(options.miners);
  LoadStats stats;
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int i = 0; i < options.miners; ++i) {
    clients.push_back(std::make_unique<LoadClient>(io, port, i, counters, stats));
    asio::co_spawn(io, clients.back()->Run(), asio::detached);
  }
  std::thread io_thread([&] { io.run(); });
  if (!WaitFor([&] { return counters.ready.load() == options.miners; }, 60s)) {
    fmt::print("only {} of {} miners authorised\n", counters.ready.load(), options.miners);
  }
  std::this_thread::sleep_for(1s);
  const long rss_after = ReadProcessUsage(server_pid).resident_kb;
  fmt::print("{} idle miners: server resident memory {} kB -> {} kB, {:.1f} kB per miner\n",
             options.miners, before.resident_kb, rss_after,
             static_cast<double>(rss_after - before.resident_kb) / options.miners);
  std::optional<NodeControl> node;
  if (harness) {
    MeasureBroadcasts(*harness, counters, options);
  } else if (options.node_port > 0) {
    node.emplace(static_cast<std::uint16_t>(options.node_port), options.node_auth);
    MeasureBlockChanges(*node, counters, options);
  }
  std::optional<PoolControl> pool;
  if (options.pool_control_port > 0) {
    pool.emplace(static_cast<std::uint16_t>(options.pool_control_port));
    MeasureJobRelays(*pool, counters, options);
  }

  const PoolStats pool_before = pool ? pool->Stats() : PoolStats{};
  const double cpu_before = ReadProcessUsage(server_pid).cpu_seconds;
  const double generator_cpu_before = ReadProcessUsage(getpid()).cpu_seconds;
  StartShares(io, clients, counters, options);
  const auto start = std::chrono::steady_clock::now();
  IntervalReport intervals(io, stats, counters, server_pid);
  RunShares(options, node ? &*node : nullptr, intervals);
  counters.phase = Phase::kDrain;
  WaitFor([&] { return counters.in_flight.load() <= 0; }, 10s);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double server_cpu = ReadProcessUsage(server_pid).cpu_seconds - cpu_before;
  const double generator_cpu = ReadProcessUsage(getpid()).cpu_seconds - generator_cpu_before;
  const ProcessUsage after = ReadProcessUsage(server_pid);
  const int connected = counters.ready.load() - counters.disconnected.load();
  fmt::print("server resident memory after the shares: {} kB\n", after.resident_kb);
  fmt::print(
      "server open files: {} before the miners, {} after the shares with {} miners "
      "connected; miners disconnected by the server: {}\n",
      before.open_files, after.open_files, connected, counters.disconnected.load());
  asio::post(io, [&] {
    for (auto& client : clients) client->Close();
    work.reset();
  });
  io_thread.join();
  Report(stats, elapsed, server_cpu, generator_cpu);
  if (pool) ReportPool(*pool, pool_before, stats, elapsed);
  if (harness) {
    harness->WriteLine("quit");
    harness->Finish();
  }
  return 0;
}
