/*
 * Runs Discovery's network work by turning address lists into GET batches of the system
 * information. RunDeviceRequests runs each batch, and its callbacks fold the finished requests
 * into results. Each callback's index points back into the vector the batch was built from, so
 * that vector is kept in the same order. Addresses that are not dotted IPv4 are dropped or refused
 * before any URL is built. Scan writes its list under mu_ only after all requests have finished.
 */
#include "miner/discovery.h"

#include <fmt/format.h>

#include <algorithm>

#include "miner/device_api.h"
#include "miner/local_address.h"

namespace orefold::miner {

namespace {

// GETs of the system information, one per address, in the same order.
std::vector<DeviceRequest> InfoRequests(const std::vector<std::string>& ips, int port) {
  std::vector<DeviceRequest> requests;
  // The order is kept so that a callback's index equals the address's position in `ips`.
  requests.reserve(ips.size());
  for (const std::string& ip : ips) requests.push_back(SystemInfoRequest(ip, port));
  return requests;
}

// Only dotted IPv4 text goes into a URL; anything else is a device that did not answer.
std::vector<std::string> ValidAddresses(const std::vector<std::string>& ips) {
  std::vector<std::string> valid;
  std::ranges::copy_if(ips, std::back_inserter(valid),
                       [](const std::string& ip) { return IsIPv4Text(ip); });
  return valid;
}

Status CheckAddress(const std::string& ip) {
  if (IsIPv4Text(ip)) return {};
  return Fail(fmt::format("invalid device address \"{}\"", ip));
}

Result<DiscoveredMiner> ReadProbe(const std::string& ip, const DeviceOutcome& outcome) {
  // A transport, status or decode error is passed on unchanged.
  auto info = ReadSystemInfo(outcome);
  if (!info) return std::unexpected(info.error());
  if (!IsMiningDevice(*info)) return Fail("not a mining device");
  return ToDiscoveredMiner(ip, *info);
}

MinerTelemetry ReadTelemetry(const std::string& ip, const DeviceOutcome& outcome) {
  // With no status line, only `ip` is set: responded stays false and ping stays 0.
  if (!outcome) return {.ip = ip};
  auto info = ReadSystemInfo(outcome);
  // The device answered but its body was unusable: the ping is kept while responded stays false.
  if (!info) return {.ip = ip, .ping_ms = outcome->first_byte_ms};
  return ToTelemetry(ip, outcome->first_byte_ms, *info);
}

}  // namespace

Discovery::Discovery(DiscoveryOptions options) : options_(std::move(options)) {
  if (!options_.local_address) options_.local_address = GetLocalIP;
}

DeviceLimits Discovery::Limits() const {
  return {.connect_timeout = options_.request_timeout,
          .total_timeout = options_.request_timeout,
          .max_body_bytes = options_.max_body_bytes,
          .max_in_flight = options_.max_in_flight};
}

DeviceLimits Discovery::ProbeLimits() const {
  DeviceLimits limits = Limits();
  // Caps the probe's connect limit at the whole-request limit. For example, a probe of 1000 ms
  // with a request of 2000 ms gives 1000 ms, and a request of 500 ms gives 500 ms.
  limits.connect_timeout = std::min(options_.probe_connect_timeout, options_.request_timeout);
  return limits;
}

// Hosts first_host..last_host of `prefix` ("a.b.c"), but this computer.
std::vector<std::string> Discovery::ScanTargets(const std::string& prefix) const {
  const std::string local = options_.local_address();
  std::vector<std::string> targets;
  // Host numbers are clamped to 1..254, so .0 and .255 are never probed; if first_host is above
  // last_host, the list is empty.
  for (int host = std::max(options_.first_host, 1); host <= std::min(options_.last_host, 254);
       ++host) {
    std::string ip = fmt::format("{}.{}", prefix, host);
    // A plain text comparison that leaves this computer out.
    if (ip != local) targets.push_back(std::move(ip));
  }
  return targets;
}

std::vector<DiscoveredMiner> Discovery::Scan(const std::vector<std::string>& targets,
                                             const ScanProgressHook& progress) {
  std::vector<DiscoveredMiner> found;
  ScanProgress state{.total = static_cast<std::int64_t>(targets.size())};
  // Reported once with done = 0 before any request, then once after each address.
  if (progress) progress(state);
  RunDeviceRequests(InfoRequests(targets, options_.device_port), ProbeLimits(),
                    [&](std::size_t index, DeviceOutcome outcome) {
                      // The index is valid because InfoRequests built one request per target, in
                      // order.
                      auto miner = ReadProbe(targets[index], outcome);
                      if (miner) found.push_back(std::move(*miner));
                      ++state.done;
                      state.found = static_cast<std::int64_t>(found.size());
                      if (progress) progress(state);
                    });
  // The lock is taken only after every request has finished, so it is never held during network
  // I/O.
  std::lock_guard lock(mu_);
  results_ = found;
  return found;
}

std::vector<DiscoveredMiner> Discovery::ScanSubnet(const ScanProgressHook& progress) {
  const std::string local = options_.local_address();
  // An empty target list still replaces LastScan with an empty list and reports total 0.
  if (!IsScannableIPv4(local)) return Scan({}, progress);  // never a public network
  return Scan(ScanTargets(local.substr(0, local.rfind('.'))), progress);
}

Result<std::vector<DiscoveredMiner>> Discovery::ScanRange(const std::string& range,
                                                          const ScanProgressHook& progress) {
  auto prefix = ScanRangePrefix(range);
  // A bad range returns before any request is sent, and LastScan stays unchanged.
  if (!prefix) return std::unexpected(prefix.error());
  return Scan(ScanTargets(*prefix), progress);
}

std::vector<DiscoveredMiner> Discovery::LastScan() const {
  std::lock_guard lock(mu_);
  return results_;
}

Result<DiscoveredMiner> Discovery::ProbeHost(const std::string& ip) const {
  if (Status valid = CheckAddress(ip); !valid) return std::unexpected(valid.error());
  // Kept if the callback never runs.
  Result<DiscoveredMiner> result = Fail("no answer");
  RunDeviceRequests({SystemInfoRequest(ip, options_.device_port)}, ProbeLimits(),
                    [&](std::size_t, DeviceOutcome outcome) { result = ReadProbe(ip, outcome); });
  return result;
}

Status Discovery::ConfigureMiner(const std::string& ip, const std::string& host, int port,
                                 const std::string& user) const {
  if (Status valid = CheckAddress(ip); !valid) return valid;
  Status verdict = Fail("no answer");
  RunDeviceRequests(
      {PoolSettingsRequest(ip, options_.device_port, host, port, user)}, Limits(),
      [&](std::size_t, DeviceOutcome outcome) { verdict = ReadPatchVerdict(outcome); });
  return verdict;
}

FleetPowerStats Discovery::QueryFleetPower(const std::vector<std::string>& ips) const {
  // Counts every given address, including invalid and duplicate ones.
  FleetPowerStats stats{.queried = static_cast<std::int64_t>(ips.size())};
  std::vector<std::string> valid = ValidAddresses(ips);
  RunDeviceRequests(InfoRequests(valid, options_.device_port), Limits(),
                    [&](std::size_t, DeviceOutcome outcome) {
                      auto info = ReadSystemInfo(outcome);
                      double watts = info ? PowerWatts(*info) : 0;
                      // No answer, an undecodable body or power of 0 or less leaves the device out
                      // of both the sum and `responded`.
                      if (watts <= 0) return;
                      stats.total_watts += watts;
                      ++stats.responded;
                    });
  return stats;
}

std::unordered_map<std::string, MinerTelemetry> Discovery::QueryFleetTelemetry(
    const std::vector<std::string>& ips) const {
  std::unordered_map<std::string, MinerTelemetry> entries;
  // Pre-filled so that every address, invalid ones included, has an entry; duplicates collapse
  // into one key.
  for (const std::string& ip : ips) entries[ip] = MinerTelemetry{.ip = ip};
  std::vector<std::string> valid = ValidAddresses(ips);
  RunDeviceRequests(InfoRequests(valid, options_.device_port), Limits(),
                    [&](std::size_t index, DeviceOutcome outcome) {
                      // A duplicate valid address is requested more than once, and the request
                      // that finishes last sets the entry.
                      entries[valid[index]] = ReadTelemetry(valid[index], outcome);
                    });
  return entries;
}

}  // namespace orefold::miner
