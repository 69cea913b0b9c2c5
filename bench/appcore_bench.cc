// The application core under a fleet's load: the dashboard and miner queries
// with 1000 authorised Stratum sessions and seven days of hash-rate history,
// the steps of the statistics loop and the loop thread's own CPU while idle,
// and a device scan of a /24 in which every address times out.
//
// The App runs in solo mode on a node port where nothing listens (its server
// still serves miners) on 127.0.0.1; 1000 raw loopback sockets subscribe and
// authorise and then stay silent. Each session gets three recent accepted
// shares through the App's own share hook. Everything lives in one process
// and on loopback only.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appcore/app.h"
#include "appcore/app_host.h"
#include "config/config.h"
#include "database/db.h"
#include "miner/discovery.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "stratum/server.h"
#include "util/clock.h"

namespace orefold::bench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kMiners = 1000;
constexpr int kSharesPerMiner = 3;
constexpr double kSessionDiff = 1000;
constexpr std::size_t kHistoryPoints = 7 * 24 * 60;  // seven days, one a minute
constexpr const char* kPayout = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

// A file descriptor with one owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

sockaddr_in LoopbackAddress(const std::string& ip, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  return address;
}

// A listening socket on ip:port (port 0: any), or an invalid Fd.
Fd Listen(const std::string& ip, int port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
  const int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = LoopbackAddress(ip, port);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), 64) != 0) {
    return Fd();
  }
  return fd;
}

int LocalPort(const Fd& fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

bool SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The page's side of the App: every payload is serialised as the shell would
// before handing it to the page. The dashboard push ("stats:updated") comes
// from the statistics loop's thread, so it also notes that thread's CPU time.
class BenchHost final : public appcore::AppHost {
 public:
  struct Window {
    int pushes = 0;
    double first_cpu = 0, last_cpu = 0;
    Steady::time_point first_wall{}, last_wall{};
  };

  void Emit(const std::string& name,
            const std::optional<nlohmann::ordered_json>& payload) override {
    if (payload) benchmark::DoNotOptimize(payload->dump());
    if (name != "stats:updated") return;
    const double cpu = ThreadCpuSeconds();
    const auto wall = Steady::now();
    std::lock_guard lock(mu_);
    if (window_.pushes == 0) {
      window_.first_cpu = cpu;
      window_.first_wall = wall;
    }
    window_.last_cpu = cpu;
    window_.last_wall = wall;
    ++window_.pushes;
  }
  void Hide() override {}
  void Minimise() override {}
  void Quit() override {}
  void Show() override {}
  void Unminimise() override {}

  void ResetWindow() {
    std::lock_guard lock(mu_);
    window_ = {};
  }
  Window Current() const {
    std::lock_guard lock(mu_);
    return window_;
  }

 private:
  mutable std::mutex mu_;
  Window window_;
};

// A directory under /tmp removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "orefold-appbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The loaded App: solo server with kMiners silent authorised sessions, their
// shares and seven days of history.
class Fleet {
 public:
  bool Start() {
    const int port = LocalPort(Listen("127.0.0.1", 0));  // free now; closed before the server binds
    fs::create_directories(dir_.Path() / "cfg");
    std::ofstream(dir_.Path() / "cfg" / "config.json")
        << fmt::format(R"({{"miningMode":"solo","node":{{"port":1}},)"
                       R"("stratum":{{"port":{},"maxConn":0,"maxConnPerIP":0}},)"
                       R"("vardiff":{{"retargetTimeSec":600}},"mining":{{"payoutAddress":"{}"}}}})",
                       port, kPayout);
    ::setenv(config::kConfigFileEnv, (dir_.Path() / "cfg" / "config.json").c_str(), 1);
    ::setenv(config::kDataDirEnv, (dir_.Path() / "data").c_str(), 1);
    ::setenv("OREFOLD_LISTEN_HOST", "127.0.0.1", 1);
    ::unsetenv("OREFOLD_STATS_TIME_SCALE");
    app_.SetHost(host_);
    app_.OnStartup();
    if (const auto started = app_.StartStratum(); !started) {
      std::fprintf(stderr, "start stratum: %s\n", started.error().Message().c_str());
      return false;
    }
    return ConnectMiners(port) && AddShares() && AddHistory();
  }
  ~Fleet() { app_.OnShutdown(); }

  appcore::App& App() { return app_; }
  miner::Registry& Registry() { return *registry_; }
  miner::StatsAggregator& Stats() { return *stats_; }
  BenchHost& Host() { return *host_; }

 private:
  bool ConnectMiners(int port) {
    const sockaddr_in server = LoopbackAddress("127.0.0.1", port);
    for (int i = 0; i < kMiners; ++i) {
      Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
      if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        std::perror("connect");
        return false;
      }
      const std::string lines = fmt::format(
          "{{\"id\":1,\"method\":\"mining.subscribe\",\"params\":[\"bench-miner/1.0\"]}}\n"
          "{{\"id\":2,\"method\":\"mining.authorize\",\"params\":[\"{}.rig{}\",\"x\"]}}\n",
          kPayout, i);
      if (!SendAll(fd.Get(), lines)) return false;
      miners_.push_back(std::move(fd));
    }
    const auto deadline = Steady::now() + 60s;
    while (registry_->Count() < kMiners && Steady::now() < deadline)
      std::this_thread::sleep_for(50ms);
    if (registry_->Count() != kMiners) {
      std::fprintf(stderr, "only %lld of %d miners registered\n",
                   static_cast<long long>(registry_->Count()), kMiners);
      return false;
    }
    return true;
  }

  // Recent accepted shares through the App's share hook, as the server reports them.
  bool AddShares() {
    const std::string header(160, 'a');
    const std::string hash(64, '0');
    for (int round = 0; round < kSharesPerMiner; ++round) {
      for (const auto& miner : registry_->GetAll()) {
        app_.OnShareAccepted({.session_id = miner.id,
                              .credited_difficulty = kSessionDiff,
                              .share_difficulty = 1500.0 + round,
                              .nonce = "1a2b3c4d",
                              .header_hex = header,
                              .hash_hex = hash});
      }
    }
    return true;
  }

  bool AddHistory() {
    const std::int64_t now = util::UnixSeconds(util::RealClock().WallNow());
    std::vector<miner::HashratePoint> points;
    points.reserve(kHistoryPoints);
    for (std::size_t i = 0; i < kHistoryPoints; ++i) {
      const auto age = static_cast<std::int64_t>(kHistoryPoints - i) * 60;
      points.push_back({now - age, 4.8e14 + static_cast<double>(i), 1.1});
    }
    stats_->LoadFromDB(stats_->GetCumulativeStats(), std::move(points));
    return stats_->GetHashrateHistory("7d").size() == kHistoryPoints;
  }

  ScratchDir dir_;
  std::shared_ptr<miner::Registry> registry_ = std::make_shared<miner::Registry>();
  std::shared_ptr<miner::StatsAggregator> stats_ = std::make_shared<miner::StatsAggregator>();
  std::shared_ptr<BenchHost> host_ = std::make_shared<BenchHost>();
  appcore::App app_{registry_, stats_,
                    std::make_shared<miner::Discovery>(miner::DiscoveryOptions{
                        .local_address = [] { return std::string("127.0.0.1"); }})};
  std::vector<Fd> miners_;
};

Fleet* g_fleet = nullptr;

void BM_GetDashboardStats(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_fleet->App().GetDashboardStats());
  state.counters["sessions"] =
      static_cast<double>(g_fleet->App().GetDashboardStats().active_miners);
}
BENCHMARK(BM_GetDashboardStats)->Unit(benchmark::kMicrosecond);

// The 2 s step: the record, its JSON and the text the page receives.
void BM_DashboardPush(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::ordered_json(g_fleet->App().GetDashboardStats()).dump());
  }
}
BENCHMARK(BM_DashboardPush)->Unit(benchmark::kMicrosecond);

// Miners whose rate from the one-walk estimate differs (by more than 0.1 %)
// from the per-miner estimate; 0 expected.
int RatesThatDiffer() {
  const auto rates = g_fleet->Stats().EstimateMinerHashrates();
  int differ = 0;
  for (const auto& miner : g_fleet->Registry().GetAll()) {
    const double one = g_fleet->Stats().EstimateMinerHashrate(miner.id);
    const auto it = rates.find(miner.id);
    const double all = it == rates.end() ? 0 : it->second;
    if (one <= 0 || std::abs(one - all) > one * 1e-3) ++differ;
  }
  return differ;
}

void BM_GetMiners(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_fleet->App().GetMiners());
  state.counters["miners"] = static_cast<double>(g_fleet->App().GetMiners().size());
  state.counters["rates_differ"] = RatesThatDiffer();
}
BENCHMARK(BM_GetMiners)->Unit(benchmark::kMicrosecond);

void BM_GetMinersJSON(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json(g_fleet->App().GetMiners()).dump());
}
BENCHMARK(BM_GetMinersJSON)->Unit(benchmark::kMicrosecond);

void BM_HashrateHistory7d(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::json(g_fleet->App().GetHashrateHistory("7d")).dump());
  }
}
BENCHMARK(BM_HashrateHistory7d)->Unit(benchmark::kMicrosecond);

// The 60 s step's in-memory part, as the loop runs it: fleet estimates, a
// history point, and every miner's hash rate into the registry.
void BM_HashrateSample(benchmark::State& state) {
  auto& stats = g_fleet->Stats();
  auto& registry = g_fleet->Registry();
  for (auto _ : state) {
    const double hashrate = stats.EstimateHashrate();
    const double share_rate = stats.EstimateShareRate();
    stats.RecordHashrate(hashrate, share_rate);
    const auto rates = stats.EstimateMinerHashrates();
    for (const auto& miner : registry.GetAll()) {
      const auto rate = rates.find(miner.id);
      registry.UpdateHashrate(miner.id, rate == rates.end() ? 0 : rate->second);
    }
  }
}
BENCHMARK(BM_HashrateSample)->Unit(benchmark::kMicrosecond);

// The 60 s step's database row and the 5-minute totals save, on a database
// of its own holding seven days of rows.
void BM_HashrateRowAndTotals(benchmark::State& state) {
  ScratchDir dir;
  auto db = database::DB::Open((dir.Path() / "bench.db").string());
  if (!db) {
    state.SkipWithError("open db");
    return;
  }
  const std::int64_t now = util::UnixSeconds(util::RealClock().WallNow());
  for (std::size_t i = 0; i < kHistoryPoints; ++i) {
    (void)(*db)->InsertHashrate(now - static_cast<std::int64_t>(kHistoryPoints - i) * 60, 4.8e14,
                                1);
  }
  std::int64_t t = now;
  for (auto _ : state) {
    benchmark::DoNotOptimize((*db)->InsertHashrate(++t, 4.8e14, 1.1));
    benchmark::DoNotOptimize((*db)->SaveCumulativeStats({3000, 0, 1502, 0}));
  }
}
BENCHMARK(BM_HashrateRowAndTotals)->Unit(benchmark::kMicrosecond);

// The loop thread's CPU over 60 s of real time (30 dashboard pushes, one
// hash-rate sample, two node refreshes; the 5-minute save and the hourly
// prune fall outside), periods as shipped.
void BM_StatsLoopIdle(benchmark::State& state) {
  auto& host = g_fleet->Host();
  for (auto _ : state) {
    host.ResetWindow();
    const double process_before = ProcessCpuSeconds();
    const auto deadline = Steady::now() + 75s;
    while (host.Current().pushes < 31 && Steady::now() < deadline)
      std::this_thread::sleep_for(100ms);
    const double process_cpu = ProcessCpuSeconds() - process_before;
    const BenchHost::Window w = host.Current();
    const double wall = std::chrono::duration<double>(w.last_wall - w.first_wall).count();
    const double cpu = w.last_cpu - w.first_cpu;
    state.counters["pushes"] = w.pushes;
    state.counters["window_s"] = wall;
    state.counters["loop_cpu_ms"] = cpu * 1e3;
    state.counters["loop_core_pct"] = wall > 0 ? cpu / wall * 100 : 0;
    state.counters["process_cpu_ms"] = process_cpu * 1e3;
  }
}
BENCHMARK(BM_StatsLoopIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Listeners on 127.0.0.2..254 that never accept: the kernel completes each
// connection and keeps the request, nothing ever answers, so every probe
// waits for the request time-out.
class SilentSubnet {
 public:
  bool Open() {
    for (int attempt = 0; attempt < 20 && listeners_.size() < 253; ++attempt) {
      listeners_.clear();
      listeners_.push_back(Listen("127.0.0.2", 0));
      if (!listeners_.back().Valid()) return false;
      port_ = LocalPort(listeners_.back());
      for (int host = 3; host <= 254; ++host) {
        Fd fd = Listen(fmt::format("127.0.0.{}", host), port_);
        if (!fd.Valid()) break;
        listeners_.push_back(std::move(fd));
      }
    }
    return listeners_.size() == 253;
  }
  int Port() const { return port_; }
  // Takes the finished connections off the queues.
  void Drain() {
    for (const Fd& listener : listeners_) {
      while (true) {
        const Fd connection(::accept(listener.Get(), nullptr, nullptr));
        if (!connection.Valid()) break;
      }
    }
  }

 private:
  std::vector<Fd> listeners_;
  int port_ = 0;
};

void BM_ScanSubnetAllTimeOut(benchmark::State& state) {
  SilentSubnet subnet;
  if (!subnet.Open()) {
    state.SkipWithError("could not listen on 127.0.0.2-254");
    return;
  }
  miner::Discovery discovery(miner::DiscoveryOptions{
      .device_port = subnet.Port(), .local_address = [] { return std::string("127.0.0.1"); }});
  std::size_t found = 0;
  for (auto _ : state) {
    found = discovery.ScanSubnet().size();
    state.PauseTiming();
    subnet.Drain();
    state.ResumeTiming();
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanSubnetAllTimeOut)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orefold::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orefold::bench::Fleet fleet;
  if (!fleet.Start()) return 1;
  orefold::bench::g_fleet = &fleet;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orefold::bench::g_fleet = nullptr;
  return 0;
}
