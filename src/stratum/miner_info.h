// MinerInfo: the live view of one authorised Stratum session, as the server
// hands it to the application (on connect and in GetSessions). Distinct from
// the registry's miner record, which adds hashrate estimates and history.
// Plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>

#include "util/clock.h"
#include "wire/json_writer.h"

namespace orefold::stratum {

struct MinerInfo {
  std::string id;           // session id, "s_" + 8 hex digits
  std::string worker_name;  // authorised worker name
  std::string user_agent;   // from mining.subscribe; may be empty
  std::string ip_address;   // host:port, IPv6 hosts in brackets
  util::WallTime connected_at{};
  double current_diff = 0;
  double hashrate = 0;  // always 0 here: the registry estimates hashrates
  std::uint64_t shares_accepted = 0;
  std::uint64_t shares_rejected = 0;  // invalid shares, not stale or duplicate
  std::uint64_t shares_stale = 0;
  double best_difficulty = 0;
  util::WallTime last_share_time{};  // always the zero time here

  bool operator==(const MinerInfo&) const = default;
};

// The JSON form: the two times first, as RFC 3339 text with whole seconds and
// the local UTC offset ("Z" when it is zero; the zero time as
// "0001-01-01T00:00:00Z"), then "id", "workerName", "userAgent", "ipAddress",
// "currentDiff", "hashrate", "sharesAccepted", "sharesRejected", "sharesStale",
// "bestDifficulty".
wire::JSON ToJSON(const MinerInfo& info);

// RFC 3339 in local time with whole seconds: "2024-03-09T08:05:31+01:00".
std::string FormatLocalRFC3339(util::WallTime t);

}  // namespace orefold::stratum
