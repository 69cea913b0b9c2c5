/*
 * Serialises a MinerInfo to JSON with a fixed set of session keys. Telemetry keys are added only
 * when set, and offline keys only for a miner that has gone offline. Times are formatted through
 * util::FormatRFC3339.
 */
#include "miner/miner_info.h"

#include <nlohmann/json.hpp>

namespace orefold::miner {
namespace {

void AddTelemetry(nlohmann::json& out, const MinerInfo& info) {
  // A reading of exactly 0 is left out, the same as a missing reading, so a client cannot tell the
  // two apart.
  if (info.telemetry) out["telemetry"] = true;
  if (info.temp != 0) out["temp"] = info.temp;
  if (info.vr_temp != 0) out["vrTemp"] = info.vr_temp;
  if (info.power != 0) out["power"] = info.power;
  if (info.voltage != 0) out["voltage"] = info.voltage;
  if (!info.asic_model.empty()) out["asicModel"] = info.asic_model;
  if (!info.firmware.empty()) out["firmware"] = info.firmware;
  if (info.ping_ms != 0) out["pingMs"] = info.ping_ms;
}

}  // namespace

void to_json(nlohmann::json& out, const MinerInfo& info) {
  out = nlohmann::json{
      {"id", info.id},
      {"workerName", info.worker_name},
      {"userAgent", info.user_agent},
      {"ipAddress", info.ip_address},
      {"connectedAt", util::FormatRFC3339(info.connected_at)},
      {"currentDiff", info.current_diff},
      {"hashrate", info.hashrate},
      {"sharesAccepted", info.shares_accepted},
      {"sharesRejected", info.shares_rejected},
      {"lastShareTime", util::FormatRFC3339(info.last_share_time)},
      {"bestDifficulty", info.best_difficulty},
      {"coin", info.coin},
  };
  AddTelemetry(out, info);
  // Added after the other keys, so an online miner carries neither `offline` nor `lastSeen`.
  if (info.offline) {
    out["offline"] = true;
    out["lastSeen"] = util::FormatRFC3339(info.last_seen);
  }
}

}  // namespace orefold::miner
