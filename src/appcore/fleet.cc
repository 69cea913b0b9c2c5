// The fleet: the devices on the local network, their power and cost, and
// pointing them at this server. OREFOLD_LOCAL_ADDRESS stands in for this
// computer's LAN address and OREFOLD_DEVICE_PORT for the devices' HTTP port
// (tests put both on loopback).
#include "appcore/fleet.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <unordered_set>

#include "miner/discovery.h"
#include "miner/local_address.h"
#include "miner/power_cache.h"
#include "stratum/server.h"
#include "util/text.h"

namespace orefold::appcore {
namespace {

// At most fifty device requests are in flight at once.
constexpr std::size_t kMaxNudgesAtOnce = 50;

// Set but empty: a computer without a LAN address.
std::string LocalAddress() {
  const char* address = std::getenv("OREFOLD_LOCAL_ADDRESS");
  // An empty but present override returns an empty address, and ConfigureMiner then refuses with
  // "no local network address".
  return address ? std::string(address) : miner::GetLocalIP();
}

// The distinct hosts of the running server's sessions, in session order.
std::vector<std::string> ConnectedHosts(const std::shared_ptr<stratum::Server>& server) {
  std::vector<std::string> hosts;
  // A missing or stopped server yields no hosts, so the power and telemetry queries ask nobody.
  if (!server || !server->IsRunning()) return hosts;
  std::unordered_set<std::string> seen;
  for (const auto& session : server->GetSessions()) {
    std::string host(util::HostOfAddress(session.ip_address));
    // Sessions from the same host count once, in order of first appearance.
    if (seen.insert(host).second) hosts.push_back(std::move(host));
  }
  return hosts;
}

// Runs job(i) for every i below `count`, on at most kMaxNudgesAtOnce threads:
// each device request waits up to its time-out, so they run side by side.
void ForEachSideBySide(std::size_t count, const std::function<void(std::size_t)>& job) {
  // The workers take indices from one shared atomic counter, so each index runs exactly once. A
  // count of 0 starts no thread.
  std::atomic<std::size_t> next{0};
  // The jthreads join when `workers` goes out of scope, so the function returns only after every
  // job has finished. That is what keeps the by-reference captures of `next` and `job` valid.
  std::vector<std::jthread> workers;
  for (std::size_t w = 0; w < std::min(count, kMaxNudgesAtOnce); ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
}

}  // namespace

std::shared_ptr<miner::Discovery> NewDiscoveryFromEnvironment() {
  miner::DiscoveryOptions options;
  if (const char* port = std::getenv("OREFOLD_DEVICE_PORT")) {
    const int value = std::atoi(port);
    // Only a port from 1 to 65535 replaces the Discovery default; "0" or text is ignored.
    if (value > 0 && value < 65536) options.device_port = value;
  }
  // The function itself is passed, not its result, so the address is read each time Discovery
  // asks.
  options.local_address = LocalAddress;
  return std::make_shared<miner::Discovery>(options);
}

Fleet::Fleet(FleetSources sources, std::shared_ptr<miner::Discovery> discovery)
    : sources_(std::move(sources)),
      discovery_(std::move(discovery)),
      power_(std::make_unique<miner::FleetPowerCache>()) {}

Fleet::~Fleet() = default;

// Built on first use, so that the environment is read when the program runs.
miner::Discovery& Fleet::Discovery() {
  std::call_once(discovery_once_, [this] {
    // call_once builds the default only once even under concurrent callers, and an injected
    // discovery is kept.
    if (!discovery_) discovery_ = NewDiscoveryFromEnvironment();
  });
  return *discovery_;
}

void Fleet::Log(std::string_view message) const {
  if (const auto log = sources_.log()) log->Info("app", message);
}

FleetOverview Fleet::GetFleetOverview() {
  const miner::DashboardStats dashboard = sources_.dashboard();
  const config::AppConfig app = sources_.settings().App;
  FleetOverview overview{.TotalHashrate = dashboard.total_hashrate,
                         .BlockChance = dashboard.block_chance,
                         .ElectricityCost = app.ElectricityCost,
                         .CurrencySymbol = app.CurrencySymbol,
                         .CurrencyCode = app.CurrencyCode};
  const std::vector<std::string> hosts = ConnectedHosts(sources_.server());
  const miner::FleetPowerStats power =
      power_->Get([&] { return Discovery().QueryFleetPower(hosts); });
  overview.TotalWatts = power.total_watts;
  overview.PowerResponded = power.responded;
  overview.PowerQueried = power.queried;
  if (power.total_watts > 0 && overview.ElectricityCost > 0) {
    // ElectricityCost is treated as cost per kWh. For example, 0.15 × 24 × 3250 W / 1000 gives
    // 11.7 per day.
    overview.DailyCost = overview.ElectricityCost * 24 * power.total_watts / 1000;
  }
  if (power.total_watts > 0 && overview.TotalHashrate > 0) {
    // Watts per TH/s: 3250 W at 100e12 H/s gives 32.5.
    overview.Efficiency = power.total_watts / (overview.TotalHashrate / 1e12);
  }
  return overview;
}

std::vector<miner::MinerTelemetry> Fleet::PollTelemetry() {
  const std::vector<std::string> hosts = ConnectedHosts(sources_.server());
  std::vector<miner::MinerTelemetry> answered;
  if (hosts.empty()) return answered;
  for (auto& [host, telemetry] : Discovery().QueryFleetTelemetry(hosts)) {
    if (telemetry.responded) answered.push_back(std::move(telemetry));
  }
  return answered;
}

Result<std::vector<miner::DiscoveredMiner>> Fleet::ScanForMiners(const std::string& range) {
  // exchange(true) claims the flag atomically, so a second concurrent scan fails at once. The flag
  // is cleared whatever Scan returns.
  if (scanning_.exchange(true)) return Fail("a scan is already running");
  auto found = Scan(range);
  scanning_ = false;
  return found;
}

// The page's text is logged only once it is known to be a range.
Result<std::vector<miner::DiscoveredMiner>> Fleet::Scan(const std::string& range) {
  std::string network = "the local network";
  if (!range.empty()) {
    auto prefix = miner::ScanRangePrefix(range);
    // An invalid range returns its error before anything is logged.
    if (!prefix) return std::unexpected(prefix.error());
    network = *prefix + ".0/24";
  }
  const auto progress = [this](const miner::ScanProgress& state) {
    // Progress is sent only when an emitter has been set.
    if (sources_.emit)
      sources_.emit("scan:progress", nlohmann::ordered_json(nlohmann::json(state)));
  };
  const auto log = sources_.log();
  if (log) log->Infof("discovery", "starting network scan for miners on {}", network);
  Result<std::vector<miner::DiscoveredMiner>> found =
      range.empty() ? Discovery().ScanSubnet(progress) : Discovery().ScanRange(range, progress);
  if (log && found) log->Infof("discovery", "found {} miners on network", found->size());
  return found;
}

bool Fleet::MayContact(const std::string& address, const std::string& local) {
  // Allowed are addresses in this computer's /24, or any address found by the last scan.
  if (miner::InSameSlash24(address, local)) return true;
  const auto scanned = Discovery().LastScan();
  return std::ranges::any_of(
      scanned, [&](const miner::DiscoveredMiner& device) { return device.ip == address; });
}

Status Fleet::ConfigureMiner(const std::string& address) {
  const std::string local = LocalAddress();
  if (local.empty()) return Fail("no local network address");
  if (!MayContact(address, local)) {
    return Fail(fmt::format("{} is not a device address on the local network", address));
  }
  const config::Settings settings = sources_.settings();
  return Discovery().ConfigureMiner(address, local, settings.Stratum.Port,
                                    settings.Mining.PayoutAddress);
}

miner::DeviceConnection Fleet::ConnectDevice(const std::string& address) {
  miner::DeviceConnection connection{.ip = address};
  for (const auto& device : Discovery().LastScan()) {
    // pool_before comes from the last scan. If no scanned device matches, it stays at its default.
    if (device.ip == address) connection.pool_before = device.current_pool;
  }
  if (Status told = ConfigureMiner(address); !told) {
    connection.error = told.error().Message();
    return connection;
  }
  Log(fmt::format("pointed {} at this server", address));
  // pool_after is filled only when a probe after configuring finds the device.
  if (auto device = Discovery().ProbeHost(address)) connection.pool_after = device->current_pool;
  return connection;
}

std::vector<miner::DeviceConnection> Fleet::ConnectAllDevices() {
  const std::vector<miner::DiscoveredMiner> devices = Discovery().LastScan();
  // The vector is sized up front so each worker writes only its own slot, keeping results in scan
  // order.
  std::vector<miner::DeviceConnection> connections(devices.size());
  ForEachSideBySide(devices.size(),
                    [&](std::size_t i) { connections[i] = ConnectDevice(devices[i].ip); });
  return connections;
}

ReconnectReport Fleet::ReconnectMiners() {
  const auto server = sources_.server();
  if (!server || !server->IsRunning()) return {.error = "stratum server is not running"};
  auto recent = sources_.recent_miner_addresses();
  if (!recent) return {.error = recent.error().Message()};
  // Session rows hold "host:port" with the miner's own source port: the
  // device is reached at its host, on the API port, once.
  const std::vector<std::string> connected = ConnectedHosts(server);
  // Starting `skip` with the connected hosts excludes them, and inserting each candidate also
  // drops duplicates among recent addresses.
  std::unordered_set<std::string> skip(connected.begin(), connected.end());
  const std::string local = LocalAddress();
  std::vector<std::string> candidates;
  for (const auto& address : *recent) {
    std::string host(util::HostOfAddress(address));
    // Only hosts in this computer's /24 that are neither connected nor already listed are nudged.
    if (!miner::InSameSlash24(host, local) || !skip.insert(host).second) continue;
    candidates.push_back(std::move(host));
  }
  if (candidates.empty()) {
    return {.attempted = 0, .success = 0, .message = "all recent miners are already connected"};
  }
  // Atomic because worker threads increment it concurrently.
  std::atomic<int> succeeded{0};
  ForEachSideBySide(candidates.size(), [&](std::size_t i) {
    if (!ConfigureMiner(candidates[i])) return;
    ++succeeded;
    Log(fmt::format("reconnect nudge sent to {}", candidates[i]));
  });
  Log(fmt::format("reconnect miners: {}/{} succeeded", succeeded.load(), candidates.size()));
  return {.attempted = static_cast<std::int64_t>(candidates.size()), .success = succeeded.load()};
}

std::string Fleet::GetStratumURL() const {
  return fmt::format("stratum+tcp://{}:{}", LocalAddress(), sources_.settings().Stratum.Port);
}

}  // namespace orefold::appcore
