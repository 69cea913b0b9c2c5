// Fleet: the mining devices on this computer's network: scanning for them,
// their power and what it costs, and pointing them at this server (one, or
// every recent miner that is not connected). OREFOLD_LOCAL_ADDRESS stands in
// for this computer's LAN address and OREFOLD_DEVICE_PORT for the devices'
// HTTP port (tests put both on loopback).
//
// Threads: every method is safe from any thread; requests to devices block
// the caller for up to their time-outs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "appcore/records.h"
#include "config/settings.h"
#include "logger/logger.h"
#include "miner/discovery_records.h"
#include "miner/stats_records.h"
#include "util/error.h"

namespace orefold::miner {
class Discovery;
class FleetPowerCache;
}  // namespace orefold::miner
namespace orefold::stratum {
class Server;
}  // namespace orefold::stratum

namespace orefold::appcore {

// Device discovery on this computer's network; OREFOLD_LOCAL_ADDRESS and
// OREFOLD_DEVICE_PORT stand in for its address and the devices' port.
std::shared_ptr<miner::Discovery> NewDiscoveryFromEnvironment();

// What the fleet reads from the application, each when it is needed.
struct FleetSources {
  std::function<config::Settings()> settings;
  std::function<std::shared_ptr<logger::Logger>()> log;      // may give null
  std::function<std::shared_ptr<stratum::Server>()> server;  // null without a mode
  std::function<miner::DashboardStats()> dashboard;
  // The addresses ("host:port") miners recently connected from.
  std::function<Result<std::vector<std::string>>()> recent_miner_addresses;
  // Tells the page of an event (a scan's progress); may be null.
  std::function<void(const std::string& name, const nlohmann::ordered_json& payload)> emit;
};

class Fleet {
 public:
  // `discovery` null: one on this computer's network, built on first use.
  Fleet(FleetSources sources, std::shared_ptr<miner::Discovery> discovery);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  FleetOverview GetFleetOverview();
  // Scans `range` (a private /24 such as "192.168.1.0/24"; empty: this
  // computer's /24), telling the page "scan:progress" after each address.
  // One scan at a time: another while one runs fails at once.
  Result<std::vector<miner::DiscoveredMiner>> ScanForMiners(const std::string& range);
  // The device is told to mine here, with the payout address as its user.
  // Only a device of this computer's /24 or one the last scan found is ever
  // contacted.
  Status ConfigureMiner(const std::string& address);
  // ConfigureMiner, then the device's pool as it now reports it.
  miner::DeviceConnection ConnectDevice(const std::string& address);
  // ConnectDevice for every device the last scan found, side by side.
  std::vector<miner::DeviceConnection> ConnectAllDevices();
  ReconnectReport ReconnectMiners();
  std::string GetStratumURL() const;
  // The telemetry of every connected miner's device that answered its API.
  std::vector<miner::MinerTelemetry> PollTelemetry();

 private:
  miner::Discovery& Discovery();
  void Log(std::string_view message) const;
  Result<std::vector<miner::DiscoveredMiner>> Scan(const std::string& range);
  bool MayContact(const std::string& address, const std::string& local);

  const FleetSources sources_;
  std::once_flag discovery_once_;
  std::shared_ptr<miner::Discovery> discovery_;  // set once, by the constructor or Discovery()
  const std::unique_ptr<miner::FleetPowerCache> power_;
  std::atomic<bool> scanning_{false};
};

}  // namespace orefold::appcore
