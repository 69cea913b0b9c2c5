// The block and hash-rate history queries of DB.
#include "database/db.h"
#include "database/db_access.h"

namespace orefold::database {
namespace {

// Column order follows the SELECT in RecentBlocks. accepted is read back from the 0 or 1 integer
// that InsertBlock stores.
BlockEntry ReadBlock(SQLite::Statement& row) {
  BlockEntry block;
  block.timestamp = row.getColumn(0).getInt64();
  block.height = row.getColumn(1).getInt64();
  block.hash = row.getColumn(2).getString();
  block.miner_id = row.getColumn(3).getString();
  block.worker = row.getColumn(4).getString();
  block.difficulty = row.getColumn(5).getDouble();
  block.reward = row.getColumn(6).getInt64();
  block.accepted = row.getColumn(7).getInt() != 0;
  block.reject_reason = row.getColumn(8).getString();
  return block;
}

HashrateEntry ReadHashrate(SQLite::Statement& row) {
  return {row.getColumn(0).getInt64(), row.getColumn(1).getDouble(), row.getColumn(2).getDouble()};
}

}  // namespace

Status DB::InsertBlock(const BlockEntry& b) {
  // The bool is bound as 1 or 0. AsStatus drops the changed-row count, so only success or the
  // error is returned.
  return AsStatus(
      Execute("INSERT INTO blocks (timestamp, height, hash, miner_id, worker, difficulty,\n"
              "\t\treward, accepted, reject_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              b.timestamp, b.height, b.hash, b.miner_id, b.worker, b.difficulty, b.reward,
              b.accepted ? 1 : 0, b.reject_reason));
}

Result<std::uint64_t> DB::BlockCount() {
  // COUNT(*) returns one row even on an empty table, so FirstRow fails only when the query itself
  // fails. The signed column is cast to unsigned.
  return FirstRow(Query<std::uint64_t>("SELECT COUNT(*) FROM blocks", [](SQLite::Statement& row) {
    return static_cast<std::uint64_t>(row.getColumn(0).getInt64());
  }));
}

Result<std::vector<BlockEntry>> DB::RecentBlocks(std::int64_t limit) {
  // Newest first by row id rather than by timestamp, so insertion order decides. limit is bound as
  // the LIMIT parameter.
  return Query<BlockEntry>(
      "SELECT timestamp, height, hash, miner_id, worker, difficulty, reward, accepted,\n"
      "\t\treject_reason FROM blocks ORDER BY id DESC LIMIT ?",
      ReadBlock, limit);
}

Result<std::int64_t> DB::PruneBlocks(std::chrono::seconds max_age) {
  return Execute("DELETE FROM blocks WHERE timestamp < ?", NowSeconds() - max_age.count());
}

Status DB::InsertHashrate(std::int64_t timestamp, double hashrate, double shares_per_second) {
  return AsStatus(
      Execute("INSERT INTO hashrate_history (timestamp, hashrate, shares_per_sec) VALUES (?, ?, ?)",
              timestamp, hashrate, shares_per_second));
}

Result<std::vector<HashrateEntry>> DB::LoadHashrateHistory(std::int64_t since) {
  // since is inclusive, and the entries come back oldest first.
  return Query<HashrateEntry>(
      "SELECT timestamp, hashrate, shares_per_sec FROM hashrate_history\n"
      "\t\tWHERE timestamp >= ? ORDER BY timestamp ASC",
      ReadHashrate, since);
}

Result<std::int64_t> DB::PruneHashrate(std::chrono::seconds max_age) {
  // Uses the same seconds cutoff as the other prune methods and returns the number of rows
  // deleted.
  return Execute("DELETE FROM hashrate_history WHERE timestamp < ?",
                 NowSeconds() - max_age.count());
}

}  // namespace orefold::database
