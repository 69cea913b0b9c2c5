// Records of fleet discovery: a device found by a scan, the fleet's power
// draw, and one device's telemetry. Plain value types; copies are independent
// and safe to hand between threads.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orefold::miner {

// A device that answered a scan, as the miners view lists it.
struct DiscoveredMiner {
  std::string ip{};  // the probed address
  std::string hostname{};
  std::string model{};         // ASIC model
  double hashrate = 0;         // GH/s, as the device reports it
  double temperature = 0;      // chip, degrees Celsius
  std::string current_pool{};  // "host:port", or "host" when the port is 0 or less
  std::string firmware{};
};

// How far a scan has got: `done` of `total` addresses answered or given up on,
// `found` devices among them.
struct ScanProgress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::int64_t found = 0;
};

// A device told to mine on this server: its pool before (from the last scan)
// and after (asked again once told); `error` empty when it was told.
struct DeviceConnection {
  std::string ip{};
  std::string pool_before{};
  std::string pool_after{};
  std::string error{};
};

struct FleetPowerStats {
  double total_watts = 0;      // sum over the devices that reported power
  std::int64_t responded = 0;  // devices that contributed power
  std::int64_t queried = 0;    // addresses asked
};

// One device's answer to a telemetry query; only `ip` is set when it did not answer.
struct MinerTelemetry {
  std::string ip{};
  bool responded = false;  // status 200 with a usable body
  double ping_ms = 0;      // request start to the answer's first byte; 0 without an answer
  double power = 0;        // watts (voltage x current when the device reports no power)
  double voltage = 0;      // millivolts
  double current = 0;      // milliamperes
  double temp = 0;
  double vr_temp = 0;
  double hash_rate = 0;     // GH/s, as the device reports it
  std::string best_diff{};  // the device's text, or its number printed
  std::string asic_model{};
  std::string version{};
  std::string hostname{};
};

// Keys: ip, hostname, model, hashrate, temperature, currentPool, firmware.
void to_json(nlohmann::json& out, const DiscoveredMiner& miner);
// Keys: done, total, found.
void to_json(nlohmann::json& out, const ScanProgress& progress);
// Keys: ip, poolBefore, poolAfter, error.
void to_json(nlohmann::json& out, const DeviceConnection& connection);
// Keys: totalWatts, responded, queried.
void to_json(nlohmann::json& out, const FleetPowerStats& stats);
// Keys: ip, responded, pingMs, power, voltage, current, temp, vrTemp, hashRate,
// bestDiff, asicModel, version, hostname.
void to_json(nlohmann::json& out, const MinerTelemetry& telemetry);

}  // namespace orefold::miner
