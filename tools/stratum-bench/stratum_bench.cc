// stratum-bench: load generator for the Stratum server. It starts
// stratum-bench-server, connects N miners (subscribe, authorize, first job),
// reports the server's resident memory per idle miner and how long a job
// broadcast takes to reach the last miner, then submits unique shares for T
// seconds, either at a fixed total rate (--rate) or as fast as answers come
// back with --pipeline requests in flight per miner, and prints the counts,
// shares per second and answer latency percentiles.
//
//   stratum-bench [--miners 1000] [--seconds 10] [--rate 0] [--pipeline 8]
//                 [--broadcasts 5] [--server path/to/stratum-bench-server]
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "child_process.h"
#include "load_client.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using orefold::bench::ChildProcess;
using orefold::bench::LoadClient;
using orefold::bench::LoadCounters;
using orefold::bench::LoadStats;
using orefold::bench::Phase;

namespace {

struct Options {
  std::string server;
  int miners = 1000;
  double seconds = 10;
  double rate = 0;  // total shares per second; 0: pipelined, as fast as possible
  int pipeline = 8;
  int broadcasts = 5;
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
  }
  return options;
}

// The second word of the answer to `command` ("rss 1234" -> "1234").
std::string Ask(ChildProcess& server, const std::string& command) {
  server.WriteLine(command);
  const std::string answer = server.ReadLine().value_or("");
  return answer.substr(answer.find(' ') + 1);
}

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

double Percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return 0;
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
  return values[index];
}

void MeasureBroadcasts(ChildProcess& server, LoadCounters& counters, const Options& options) {
  std::vector<double> times_ms;
  for (int i = 0; i < options.broadcasts; ++i) {
    counters.arrivals = 0;
    counters.last_arrival_ns = 0;
    const std::string answer = Ask(server, "job");
    const std::int64_t t0 = std::stoll(answer.substr(answer.find(' ') + 1));
    if (!WaitFor([&] { return counters.arrivals.load() >= options.miners; }, 10s)) {
      fmt::print("broadcast {}: only {} of {} miners got the job\n", i + 1,
                 counters.arrivals.load(), options.miners);
      continue;
    }
    times_ms.push_back(static_cast<double>(counters.last_arrival_ns.load() - t0) / 1e6);
    std::this_thread::sleep_for(200ms);
  }
  std::sort(times_ms.begin(), times_ms.end());
  for (double t : times_ms)
    fmt::print("broadcast to the last of {} miners: {:.2f} ms\n", options.miners, t);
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

void Report(LoadStats& stats, double elapsed_s) {
  const double answered = static_cast<double>(stats.accepted + stats.rejected);
  fmt::print("accepted {} rejected {} in {:.1f} s: {:.0f} shares/s\n", stats.accepted,
             stats.rejected, elapsed_s, answered / elapsed_s);
  auto& l = stats.latencies_us;
  const double max = l.empty() ? 0 : *std::max_element(l.begin(), l.end());
  const double p50 = Percentile(l, 0.5);
  const double p99 = Percentile(l, 0.99);
  fmt::print("answer latency: p50 {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms\n", p50 / 1e3, p99 / 1e3,
             max / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  auto server = ChildProcess::Start(options.server);
  if (!server) {
    fmt::print(stderr, "cannot start {}\n", options.server);
    return 1;
  }
  const std::string ready = server->ReadLine().value_or("");  // "port <n>"
  const auto port = static_cast<std::uint16_t>(std::stoi(ready.substr(ready.find(' ') + 1)));
  const long rss_before = std::stol(Ask(*server, "rss"));

  asio::io_context io(1);
  auto work = asio::make_work_guard(io);
  LoadCounters counters;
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
  const long rss_after = std::stol(Ask(*server, "rss"));
  fmt::print("{} idle miners: server resident memory {} kB -> {} kB, {:.1f} kB per miner\n",
             options.miners, rss_before, rss_after,
             static_cast<double>(rss_after - rss_before) / options.miners);
  MeasureBroadcasts(*server, counters, options);

  StartShares(io, clients, counters, options);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  counters.phase = Phase::kDrain;
  WaitFor([&] { return counters.in_flight.load() <= 0; }, 10s);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  asio::post(io, [&] {
    for (auto& client : clients) client->Close();
    work.reset();
  });
  io_thread.join();
  Report(stats, elapsed);
  server->WriteLine("quit");
  server->Finish();
  return 0;
}
