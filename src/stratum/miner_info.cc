/*
 * Turns a MinerInfo into its JSON object, formatting both timestamps as local RFC 3339 text.
 */
#include "stratum/miner_info.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace orefold::stratum {

std::string FormatLocalRFC3339(util::WallTime t) {
  // Returned before any conversion, so this text does not depend on the local time zone.
  if (t == util::kZeroTime) return "0001-01-01T00:00:00Z";
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // tm_gmtoff, filled by localtime_r, is the local offset from UTC in seconds, positive east.
  const long offset = local.tm_gmtoff;
  if (offset == 0) return text + "Z";
  // Example: an offset of -19800 s gives 19800 / 3600 = 5 hours and (19800 % 3600) / 60 = 30
  // minutes, so the suffix is "-05:30".
  const long magnitude = std::labs(offset);
  return text + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                            (magnitude % 3600) / 60);
}

wire::JSON ToJSON(const MinerInfo& info) {
  wire::JSON json = wire::JSON::object();
  json["connectedAt"] = FormatLocalRFC3339(info.connected_at);
  json["lastShareTime"] = FormatLocalRFC3339(info.last_share_time);
  json["id"] = info.id;
  json["workerName"] = info.worker_name;
  json["userAgent"] = info.user_agent;
  json["ipAddress"] = info.ip_address;
  json["currentDiff"] = info.current_diff;
  json["hashrate"] = info.hashrate;
  json["sharesAccepted"] = info.shares_accepted;
  json["sharesRejected"] = info.shares_rejected;
  json["sharesStale"] = info.shares_stale;
  json["bestDifficulty"] = info.best_difficulty;
  return json;
}

}  // namespace orefold::stratum
