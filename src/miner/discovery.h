// Discovery: finds mining devices on this computer's /24 over their HTTP
// management API, points a device's pool settings at a Stratum server, and
// reads power and other telemetry from a list of devices. Nothing here logs:
// failures come back as values, or as a device left out of a result.
//
// Every request is bounded by DiscoveryOptions (time-out, body size), and each
// call runs its requests on the calling thread through one libcurl multi
// handle, at most max_in_flight at once, so a call with N addresses costs about
// ceil(N / max_in_flight) time-outs at worst and never a thread per address.
//
// Thread safety: every method is safe from any thread, also concurrently; each
// call keeps its own working state. `mu_` guards only the last scan's list and
// is never held during network I/O.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "miner/device_http.h"
#include "miner/discovery_records.h"
#include "util/error.h"

namespace orefold::miner {

struct DiscoveryOptions {
  int device_port = 80;                             // the devices' HTTP port, 1 to 65535
  std::chrono::milliseconds request_timeout{2000};  // a whole request, connect to last body byte
  std::chrono::milliseconds probe_connect_timeout{1000};  // a scan's TCP connect
  std::size_t max_body_bytes = 64 * 1024;  // system information is a few KB; more is unusable
  std::size_t max_in_flight = 50;           // requests at once per call, at least 1
  int first_host = 1;                       // host numbers a scan probes: first_host..last_host
  int last_host = 254;                      // within 1..254
  // This computer's address, whose /24 a scan covers. Unset: GetLocalIP().
  std::function<std::string()> local_address{};
};

// Called on the scanning thread after each address, and once before the first.
using ScanProgressHook = std::function<void(const ScanProgress&)>;

class Discovery {
 public:
  explicit Discovery(DiscoveryOptions options = {});

  // Probes every host of the local /24 (but this computer) and returns the
  // devices found, in the order they answered; also kept as LastScan(). Empty
  // when the local address is empty or not dotted IPv4. Never fails.
  std::vector<DiscoveredMiner> ScanSubnet(const ScanProgressHook& progress = {});
  // The same over the /24 `range` ("192.168.1.0/24" or "192.168.1"), which
  // must be private or loopback (ScanRangePrefix); nothing is sent otherwise.
  Result<std::vector<DiscoveredMiner>> ScanRange(const std::string& range,
                                                 const ScanProgressHook& progress = {});
  std::vector<DiscoveredMiner> LastScan() const;

  // The device at `ip`, or why there is none: transport error, "status %d",
  // read or decode error, "not a mining device".
  Result<DiscoveredMiner> ProbeHost(const std::string& ip) const;

  // Sets the device's pool to host:port with `user` as the Stratum user. The
  // transport error unchanged, or "configure failed with status %d".
  Status ConfigureMiner(const std::string& ip, const std::string& host, int port,
                        const std::string& user) const;

  // Power summed over the devices that report it; `queried` = ips.size(). No
  // request at all for an empty list.
  FleetPowerStats QueryFleetPower(const std::vector<std::string>& ips) const;

  // One entry per distinct address, answered or not.
  std::unordered_map<std::string, MinerTelemetry> QueryFleetTelemetry(
      const std::vector<std::string>& ips) const;

 private:
  DeviceLimits Limits() const;
  DeviceLimits ProbeLimits() const;
  std::vector<std::string> ScanTargets(const std::string& prefix) const;
  std::vector<DiscoveredMiner> Scan(const std::vector<std::string>& targets,
                                    const ScanProgressHook& progress);

  DiscoveryOptions options_;
  mutable std::mutex mu_;
  std::vector<DiscoveredMiner> results_;  // guarded by mu_
};

}  // namespace orefold::miner
