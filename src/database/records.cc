/*
 * Gives the record types free to_json functions, which nlohmann::json finds by argument-dependent
 * lookup. A BlockEntry, HashrateEntry, MinerSessionEntry or CumulativeStats therefore converts
 * when assigned to a json value. Each function replaces out with a fresh object holding every
 * field shown.
 */
#include "database/records.h"

#include <nlohmann/json.hpp>

namespace orefold::database {

void to_json(nlohmann::json& out, const BlockEntry& block) {
  // Keys are camelCase forms of the field names, and accepted stays a JSON boolean.
  out = nlohmann::json{{"timestamp", block.timestamp},
                       {"height", block.height},
                       {"hash", block.hash},
                       {"minerId", block.miner_id},
                       {"worker", block.worker},
                       {"difficulty", block.difficulty},
                       {"reward", block.reward},
                       {"accepted", block.accepted},
                       {"rejectReason", block.reject_reason}};
}

void to_json(nlohmann::json& out, const HashrateEntry& entry) {
  // Single-letter keys, unlike the other records, so readers of this JSON must look for t, h and
  // s.
  out =
      nlohmann::json{{"t", entry.timestamp}, {"h", entry.hashrate}, {"s", entry.shares_per_second}};
}

void to_json(nlohmann::json& out, const MinerSessionEntry& session) {
  // Both times are written as the stored integers, so a zero disconnect time appears as 0.
  out = nlohmann::json{
      {"sessionId", session.session_id},           {"worker", session.worker},
      {"ipAddress", session.ip_address},           {"connectedAt", session.connected_at},
      {"disconnectedAt", session.disconnected_at}, {"sharesAccepted", session.shares_accepted},
      {"sharesRejected", session.shares_rejected}, {"bestDifficulty", session.best_difficulty}};
}

void to_json(nlohmann::json& out, const CumulativeStats& stats) {
  // The counts come from unsigned fields and serialize as unsigned JSON integers.
  out = nlohmann::json{{"totalAccepted", stats.total_accepted},
                       {"totalRejected", stats.total_rejected},
                       {"bestDifficulty", stats.best_difficulty},
                       {"blocksFound", stats.blocks_found}};
}

}  // namespace orefold::database
