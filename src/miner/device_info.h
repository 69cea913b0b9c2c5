// The device's system information (the answer to GET /api/system/info) as
// discovery reads it, and what is derived from it. Pure functions; safe from
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "miner/discovery_records.h"
#include "util/error.h"

namespace orefold::miner {

// Every key is optional; a missing (or null) one leaves the zero value.
struct DeviceSystemInfo {
  double power = 0;    // watts
  double voltage = 0;  // input, millivolts
  double current = 0;  // input, milliamperes
  double temp = 0;     // chip, degrees Celsius
  double vr_temp = 0;  // voltage regulator, degrees Celsius
  // GH/s: the devices send their hash rate in GH/s already.
  double hash_rate = 0;
  std::string best_diff{};  // text as sent, or the number printed (BestDiffText)
  std::int64_t free_heap = 0;
  std::string hostname{};
  std::string asic_model{};  // empty on devices that are not miners
  std::string stratum_url{};
  std::int64_t stratum_port = 0;
  std::string stratum_user{};
  std::string version{};
  std::string board_version{};
};

// Decodes a JSON object. Keys match without regard to case and unknown keys
// are ignored; a known key with the wrong JSON type makes the whole answer
// unusable ("system info: key \"hashRate\" is a string, want a number").
Result<DeviceSystemInfo> ParseSystemInfo(std::string_view body);

// A best-difficulty number as text: the shortest form that reads back the same,
// in exponent form ("1.5e+06", "1e-05") from 10^6 up and below 10^-4.
std::string BestDiffText(double value);

// Watts: `power`, or voltage x current / 10^6 when power is 0 or less and both
// are above 0 (mV x mA = uW). 0 or less means the device gave no figure.
double PowerWatts(const DeviceSystemInfo& info);

// Nothing to list: no ASIC model and a hash rate of exactly 0.
bool IsMiningDevice(const DeviceSystemInfo& info);

DiscoveredMiner ToDiscoveredMiner(const std::string& ip, const DeviceSystemInfo& info);

// The telemetry of a device that answered with `info`.
MinerTelemetry ToTelemetry(const std::string& ip, double ping_ms, const DeviceSystemInfo& info);

}  // namespace orefold::miner
