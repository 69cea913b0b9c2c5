// MinerInfo: one connected miner as the registry keeps it and the miners table
// shows it. A plain value type; copies are independent and safe to hand between
// threads.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "util/clock.h"

namespace orefold::miner {

struct MinerInfo {
  std::string id{};           // session's miner ID, key of the registry
  std::string worker_name{};  // name the miner authorised with
  std::string user_agent{};   // sent with mining.subscribe
  std::string ip_address{};   // remote address
  util::WallTime connected_at = util::kZeroTime;
  double current_diff = 0;  // difficulty assigned to the session
  double hashrate = 0;      // H/s, written by the statistics loop
  std::uint64_t shares_accepted = 0;
  std::uint64_t shares_rejected = 0;
  util::WallTime last_share_time = util::kZeroTime;  // zero until the first share
  double best_difficulty = 0;                        // best accepted share this session
  std::string coin{};                                // nothing fills it yet; written as ""

  // Device telemetry; each key is left out of the JSON while empty, false or 0.
  bool telemetry = false;
  double temp = 0;     // chip, degrees Celsius
  double vr_temp = 0;  // voltage regulator, degrees Celsius
  double power = 0;    // watts
  double voltage = 0;  // as the device reports it
  std::string asic_model{};
  std::string firmware{};
  double ping_ms = 0;  // round trip of the last device query

  // A miner whose connection ended (OfflineMiners); both keys are left out while online.
  bool offline = false;
  util::WallTime last_seen = util::kZeroTime;
};

// Keys: id, workerName, userAgent, ipAddress, connectedAt, currentDiff, hashrate,
// sharesAccepted, sharesRejected, lastShareTime, bestDifficulty, coin, then the
// telemetry keys when set, then offline and lastSeen for an offline miner.
// Times are RFC 3339 ("0001-01-01T00:00:00Z" when unset).
void to_json(nlohmann::json& out, const MinerInfo& info);

}  // namespace orefold::miner
