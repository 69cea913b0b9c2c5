// The miner session, worker difficulty and cumulative totals queries of DB.
#include "database/db.h"
#include "database/db_access.h"

namespace orefold::database {
namespace {

// One day in seconds. RecentMinerIPs lists the addresses of sessions that connected within this
// window.
constexpr std::int64_t kRecentIpWindowSeconds = 86400;

// Column order follows the SELECTs in RecentSessions and LastSessionPerWorker. The extra seen
// column of the latter is not read.
MinerSessionEntry ReadSession(SQLite::Statement& row) {
  MinerSessionEntry s;
  s.session_id = row.getColumn(0).getString();
  s.worker = row.getColumn(1).getString();
  s.ip_address = row.getColumn(2).getString();
  s.connected_at = row.getColumn(3).getInt64();
  s.disconnected_at = row.getColumn(4).getInt64();
  s.shares_accepted = row.getColumn(5).getInt64();
  s.shares_rejected = row.getColumn(6).getInt64();
  s.best_difficulty = row.getColumn(7).getDouble();
  return s;
}

// The stored integers are signed. Each count is cast to unsigned as it is read, the reverse of the
// casts in SaveCumulativeStats.
CumulativeStats ReadTotals(SQLite::Statement& row) {
  CumulativeStats stats;
  stats.total_accepted = static_cast<std::uint64_t>(row.getColumn(0).getInt64());
  stats.total_rejected = static_cast<std::uint64_t>(row.getColumn(1).getInt64());
  stats.best_difficulty = row.getColumn(2).getDouble();
  stats.blocks_found = static_cast<std::uint64_t>(row.getColumn(3).getInt64());
  return stats;
}

}  // namespace

Status DB::UpsertMinerSession(const MinerSessionEntry& s) {
  // A new session_id inserts the full row. An existing one overwrites only the disconnect time and
  // the share figures, so worker, ip_address and connected_at keep the values from the first
  // insert.
  return AsStatus(Execute(
      "INSERT INTO miner_sessions\n"
      "\t\t(session_id, worker, ip_address, connected_at, disconnected_at, shares_accepted, "
      "shares_rejected, best_difficulty)\n"
      "\t\tVALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
      "\t\tON CONFLICT(session_id) DO UPDATE SET\n"
      "\t\t\tdisconnected_at = excluded.disconnected_at,\n"
      "\t\t\tshares_accepted = excluded.shares_accepted,\n"
      "\t\t\tshares_rejected = excluded.shares_rejected,\n"
      "\t\t\tbest_difficulty = excluded.best_difficulty",
      s.session_id, s.worker, s.ip_address, s.connected_at, s.disconnected_at, s.shares_accepted,
      s.shares_rejected, s.best_difficulty));
}

Status DB::DisconnectMiner(const std::string& session_id, std::int64_t timestamp) {
  // An unknown session_id updates no row and still returns success, since AsStatus ignores the
  // count.
  return AsStatus(Execute("UPDATE miner_sessions SET disconnected_at = ? WHERE session_id = ?",
                          timestamp, session_id));
}

Result<std::vector<MinerSessionEntry>> DB::RecentSessions(std::int64_t limit) {
  return Query<MinerSessionEntry>(
      "SELECT session_id, worker, ip_address, connected_at, disconnected_at,\n"
      "\t\tshares_accepted, shares_rejected, best_difficulty\n"
      "\t\tFROM miner_sessions ORDER BY connected_at DESC LIMIT ?",
      ReadSession, limit);
}

Result<std::vector<std::string>> DB::RecentMinerIPs() {
  return Query<std::string>(
      "SELECT DISTINCT ip_address FROM miner_sessions WHERE connected_at > ? "
      "ORDER BY connected_at DESC",
      [](SQLite::Statement& row) { return row.getColumn(0).getString(); },
      NowSeconds() - kRecentIpWindowSeconds);
}

// SQLite takes the bare columns of a lone max() aggregate from the row that has the maximum.
Result<std::vector<MinerSessionEntry>> DB::LastSessionPerWorker(std::int64_t since) {
  // Sessions with an empty worker name are grouped by address, and named ones by worker. The 'ip:'
  // and 'w:' prefixes keep a worker named like an address apart from that address's group. The
  // two-argument MAX is the scalar larger of the connect and disconnect times, and the outer MAX
  // picks the latest per group. HAVING keeps groups seen at or after since.
  return Query<MinerSessionEntry>(
      "SELECT session_id, worker, ip_address, connected_at, disconnected_at,\n"
      "\t\tshares_accepted, shares_rejected, best_difficulty,\n"
      "\t\tMAX(MAX(connected_at, disconnected_at)) AS seen FROM miner_sessions\n"
      "\t\tGROUP BY CASE worker WHEN '' THEN 'ip:' || ip_address ELSE 'w:' || worker END\n"
      "\t\tHAVING seen >= ? ORDER BY seen DESC",
      ReadSession, since);
}

Result<std::int64_t> DB::ForgetWorker(const std::string& worker_or_address) {
  // The one argument is bound twice. It matches either a named worker or the address of unnamed
  // sessions, the same split LastSessionPerWorker groups by. Returns the number of rows deleted.
  return Execute("DELETE FROM miner_sessions WHERE worker = ? OR (worker = '' AND ip_address = ?)",
                 worker_or_address, worker_or_address);
}

Result<double> DB::GetWorkerDiff(const std::string& worker) {
  auto rows = Query<double>(
      "SELECT difficulty FROM worker_diffs WHERE worker = ?",
      [](SQLite::Statement& row) { return row.getColumn(0).getDouble(); }, worker);
  // A failed query passes its error on, while a worker with no saved row yields 0.0 rather than an
  // error.
  if (!rows) return std::unexpected(rows.error());
  return rows->empty() ? 0.0 : rows->front();
}

Status DB::SaveWorkerDiff(const std::string& worker, double difficulty) {
  // Upsert keyed on worker. A later save replaces the difficulty and restamps updated_at with the
  // current time.
  return AsStatus(Execute(
      "INSERT INTO worker_diffs (worker, difficulty, updated_at)\n"
      "\t\tVALUES (?, ?, ?)\n"
      "\t\tON CONFLICT(worker) DO UPDATE SET difficulty = excluded.difficulty, updated_at = "
      "excluded.updated_at",
      worker, difficulty, NowSeconds()));
}

Result<CumulativeStats> DB::LoadCumulativeStats() {
  // Reads the single row with id 1. If that row is missing, FirstRow returns the "no rows in
  // result set" error.
  return FirstRow(Query<CumulativeStats>(
      "SELECT total_accepted, total_rejected, best_difficulty, blocks_found\n"
      "\t\tFROM cumulative_stats WHERE id = 1",
      ReadTotals));
}

Status DB::SaveCumulativeStats(const CumulativeStats& stats) {
  // Counts are cast to signed 64-bit for binding. The UPDATE touches only row id 1, so if that row
  // is absent nothing changes and success is still returned.
  return AsStatus(
      Execute("UPDATE cumulative_stats SET\n"
              "\t\ttotal_accepted = ?, total_rejected = ?, best_difficulty = ?, blocks_found = ?\n"
              "\t\tWHERE id = 1",
              static_cast<std::int64_t>(stats.total_accepted),
              static_cast<std::int64_t>(stats.total_rejected), stats.best_difficulty,
              static_cast<std::int64_t>(stats.blocks_found)));
}

}  // namespace orefold::database
