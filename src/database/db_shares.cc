// The share queries of DB.
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <map>
#include <optional>

#include "database/db.h"
#include "database/db_access.h"

namespace orefold::database {
namespace {

// Seven placeholders, which InsertEach binds in this order.
constexpr const char* kInsertShare =
    "INSERT INTO shares (timestamp, miner_id, worker, difficulty, accepted, reject_reason, "
    "session_diff)\n\t\tVALUES (?, ?, ?, ?, ?, ?, ?)";

// The offset is COUNT(*) times the bound fraction, truncated to an integer. The id at that offset
// in ascending order and every lower id are deleted. With 100 rows and 0.25 the offset is 25, so
// the rows up to and including the 26th oldest go.
constexpr const char* kTrimOldest = R"sql(
		DELETE FROM shares WHERE id <= (
			SELECT id FROM shares ORDER BY id ASC
			LIMIT 1 OFFSET (SELECT CAST(COUNT(*) * ? AS INTEGER) FROM shares)
		))sql";

constexpr double kHashesPerDifficulty = 4294967296.0;  // 2^32 hashes per unit of difficulty

// Runs inside the transaction of InsertShares. A throw from any exec stops the loop and becomes an
// "exec" error there.
void InsertEach(SQLite::Statement& insert, std::span<const ShareEntry> shares) {
  for (const ShareEntry& s : shares) {
    SQLite::bind(insert, s.timestamp, s.miner_id, s.worker, s.difficulty, s.accepted ? 1 : 0,
                 s.reject_reason, s.session_diff);
    insert.exec();
    // Resets after each exec so the statement can be bound again for the next share. The next bind
    // replaces the old values.
    insert.reset();
  }
}

// first is the index of the accepted count, with the rejected count in the next column. It is 0
// for ShareCount and 1 after the miner_id in ShareCountByMiner.
ShareCounts ReadCounts(SQLite::Statement& row, int first) {
  return {static_cast<std::uint64_t>(row.getColumn(first).getInt64()),
          static_cast<std::uint64_t>(row.getColumn(first + 1).getInt64())};
}

ShareEntry ReadRecentShare(SQLite::Statement& row) {
  ShareEntry share;
  share.timestamp = row.getColumn(0).getInt64();
  share.miner_id = row.getColumn(1).getString();
  share.worker = row.getColumn(2).getString();
  share.difficulty = row.getColumn(3).getDouble();
  share.accepted = row.getColumn(4).getInt64() == 1;
  share.reject_reason = row.getColumn(5).getString();
  return share;
}

// Only timestamp and difficulty are selected. accepted is set true because the query keeps only
// accepted rows, and the other fields stay at their defaults.
ShareEntry ReadAcceptedShare(SQLite::Statement& row) {
  ShareEntry share;
  share.timestamp = row.getColumn(0).getInt64();
  share.difficulty = row.getColumn(1).getDouble();
  share.accepted = true;
  return share;
}

struct TimedDiff {
  std::int64_t timestamp;
  double session_diff;
};

// Each timestamp is rounded down to a multiple of bucket, and the session difficulties in each
// bucket are summed. Each sum becomes hashes per second as sum times 2^32 over the bucket width.
// With bucket 60, shares at 125 and 170 with difficulty 30 each fall in bucket 120, giving 60 *
// 2^32 / 60, about 4.29e9 H/s. shares_per_second stays 0.
std::vector<HashrateEntry> SumBuckets(const std::vector<TimedDiff>& rows, std::int64_t bucket) {
  std::map<std::int64_t, double> sums;  // bucket start -> difficulty, ascending
  for (const TimedDiff& row : rows) sums[row.timestamp / bucket * bucket] += row.session_diff;
  std::vector<HashrateEntry> entries;
  entries.reserve(sums.size());
  for (const auto& [start, sum] : sums) {
    entries.push_back({start, sum * kHashesPerDifficulty / static_cast<double>(bucket), 0});
  }
  return entries;
}

}  // namespace

Status DB::InsertShares(std::span<const ShareEntry> shares) {
  if (shares.empty()) return {};
  return WithConnection([&](SQLite::Database& db) -> Status {
    // The transaction and statement are optional so that their constructors can run inside
    // Wrapped, which labels each failure with its step. An early return destroys the uncommitted
    // transaction.
    std::optional<SQLite::Transaction> tx;  // rolls back unless committed
    if (auto s = Wrapped("begin tx", [&] { tx.emplace(db); }); !s) return s;
    std::optional<SQLite::Statement> insert;
    if (auto s = Wrapped("prepare", [&] { insert.emplace(db, kInsertShare); }); !s) return s;
    if (auto s = Wrapped("exec", [&] { InsertEach(*insert, shares); }); !s) return s;
    // Destroys the prepared statement before the commit. A throw from commit is caught by
    // WithConnection without a step label.
    insert.reset();
    tx->commit();
    return {};
  });
}

Status DB::InsertShare(const ShareEntry& share) {
  // A one-element span over the caller's share, so a single insert takes the same transaction path
  // as a batch.
  return InsertShares({&share, 1});
}

Result<ShareCounts> DB::ShareCount() {
  // COALESCE turns the NULL sums of an empty table into 0 and 0, so the one aggregate row always
  // reads as counts.
  return FirstRow(Query<ShareCounts>(
      "SELECT\n\t\tCOALESCE(SUM(CASE WHEN accepted=1 THEN 1 ELSE 0 END), 0),\n"
      "\t\tCOALESCE(SUM(CASE WHEN accepted=0 THEN 1 ELSE 0 END), 0)\n\t\tFROM shares",
      [](SQLite::Statement& row) { return ReadCounts(row, 0); }));
}

Result<std::int64_t> DB::ShareRowCount() {
  return FirstRow(Query<std::int64_t>("SELECT COUNT(*) FROM shares", [](SQLite::Statement& row) {
    return row.getColumn(0).getInt64();
  }));
}

Result<std::unordered_map<std::string, ShareCounts>> DB::ShareCountByMiner() {
  using MinerCounts = std::pair<std::string, ShareCounts>;
  // GROUP BY gives one row per miner, so the map receives no duplicate keys. An empty table gives
  // an empty map.
  auto rows = Query<MinerCounts>(
      "SELECT miner_id,\n\t\tSUM(CASE WHEN accepted=1 THEN 1 ELSE 0 END),\n"
      "\t\tSUM(CASE WHEN accepted=0 THEN 1 ELSE 0 END)\n\t\tFROM shares GROUP BY miner_id",
      [](SQLite::Statement& row) {
        return MinerCounts{row.getColumn(0).getString(), ReadCounts(row, 1)};
      });
  if (!rows) return std::unexpected(rows.error());
  return std::unordered_map<std::string, ShareCounts>(rows->begin(), rows->end());
}

Result<std::vector<ShareEntry>> DB::RecentShares(std::int64_t limit) {
  return Query<ShareEntry>(
      "SELECT timestamp, miner_id, worker, difficulty, accepted, reject_reason\n"
      "\t\tFROM shares ORDER BY id DESC LIMIT ?",
      ReadRecentShare, limit);
}

Result<std::vector<ShareEntry>> DB::RecentAcceptedShares(std::int64_t limit) {
  auto shares = Query<ShareEntry>(
      "SELECT timestamp, difficulty FROM shares WHERE accepted=1 ORDER BY id DESC LIMIT ?",
      ReadAcceptedShare, limit);
  // The query takes the newest rows by id, and reversing returns them oldest first. An error is
  // returned unchanged.
  if (shares) std::reverse(shares->begin(), shares->end());
  return shares;
}

Result<double> DB::BestShareDifficulty() {
  // With no accepted share, MAX is NULL and COALESCE makes it 0, so the result is 0 rather than an
  // error.
  return FirstRow(
      Query<double>("SELECT COALESCE(MAX(difficulty), 0) FROM shares WHERE accepted=1",
                    [](SQLite::Statement& row) { return row.getColumn(0).getDouble(); }));
}

Result<std::int64_t> DB::PruneShares(std::chrono::seconds max_age) {
  return Execute("DELETE FROM shares WHERE timestamp < ?", NowSeconds() - max_age.count());
}

Result<std::int64_t> DB::TrimOldestShares(double fraction) {
  // A fraction of zero or below deletes nothing and skips the database. A fraction above 1 is
  // clamped to 1.
  if (fraction <= 0) return 0;
  return Execute(kTrimOldest, std::min(fraction, 1.0));
}

Removed DB::ClearRejectedShares() {
  const auto deleted = Execute("DELETE FROM shares WHERE accepted = 0");
  // If the delete fails, the count is 0 and the reset is not attempted.
  if (!deleted) return {0, std::unexpected(deleted.error())};
  const auto reset = Execute("UPDATE cumulative_stats SET total_rejected = 0 WHERE id = 1");
  // Each statement runs under its own lock. The deleted count is kept even when resetting
  // total_rejected fails.
  return {*deleted, AsStatus(reset)};
}

Result<std::vector<HashrateEntry>> DB::MinerHashrateHistory(const std::string& miner_id,
                                                            std::int64_t since,
                                                            std::int64_t bucket_seconds) {
  // Rejecting a width of zero or below keeps SumBuckets from dividing by it.
  if (bucket_seconds <= 0) return Fail("bucket width must be positive");
  // Only accepted shares with a positive session difficulty count toward the estimate.
  auto rows = Query<TimedDiff>(
      "SELECT timestamp, session_diff FROM shares\n"
      "\t\t WHERE miner_id = ? AND timestamp >= ? AND accepted = 1 AND session_diff > 0\n"
      "\t\t ORDER BY timestamp",
      [](SQLite::Statement& row) {
        return TimedDiff{row.getColumn(0).getInt64(), row.getColumn(1).getDouble()};
      },
      miner_id, since);
  if (!rows) return std::unexpected(rows.error());
  return SumBuckets(*rows, bucket_seconds);
}

}  // namespace orefold::database
