/*
 * Serialises the discovery records to JSON with camelCase keys through nlohmann to_json overloads,
 * which nlohmann finds by argument-dependent lookup when a record is assigned to a json value.
 * Each overload replaces `out` with a new object holding every field, whatever its value.
 */
#include "miner/discovery_records.h"

#include <nlohmann/json.hpp>

namespace orefold::miner {

void to_json(nlohmann::json& out, const DiscoveredMiner& miner) {
  out = nlohmann::json{
      {"ip", miner.ip},
      {"hostname", miner.hostname},
      {"model", miner.model},
      {"hashrate", miner.hashrate},
      {"temperature", miner.temperature},
      {"currentPool", miner.current_pool},
      {"firmware", miner.firmware},
  };
}

void to_json(nlohmann::json& out, const ScanProgress& progress) {
  out = nlohmann::json{
      {"done", progress.done},
      {"total", progress.total},
      {"found", progress.found},
  };
}

void to_json(nlohmann::json& out, const DeviceConnection& connection) {
  // An empty `error` is still written, as "".
  out = nlohmann::json{
      {"ip", connection.ip},
      {"poolBefore", connection.pool_before},
      {"poolAfter", connection.pool_after},
      {"error", connection.error},
  };
}

void to_json(nlohmann::json& out, const FleetPowerStats& stats) {
  out = nlohmann::json{
      {"totalWatts", stats.total_watts},
      {"responded", stats.responded},
      {"queried", stats.queried},
  };
}

void to_json(nlohmann::json& out, const MinerTelemetry& telemetry) {
  // Every key is written even for a device that did not answer, so zeros and empty strings appear
  // there.
  out = nlohmann::json{
      {"ip", telemetry.ip},
      {"responded", telemetry.responded},
      {"pingMs", telemetry.ping_ms},
      {"power", telemetry.power},
      {"voltage", telemetry.voltage},
      {"current", telemetry.current},
      {"temp", telemetry.temp},
      {"vrTemp", telemetry.vr_temp},
      {"hashRate", telemetry.hash_rate},
      {"bestDiff", telemetry.best_diff},
      {"asicModel", telemetry.asic_model},
      {"version", telemetry.version},
      {"hostname", telemetry.hostname},
  };
}

}  // namespace orefold::miner
