/*
 * Defines the SQLite schema as one creation script plus a list of single-statement additions, and
 * Migrate applies both to an open database. The script creates the tables for shares, blocks,
 * hashrate history, miner sessions, device readings, notifications and per-worker difficulties,
 * with their indexes, and seeds the totals row. The additions then bring an older database up to
 * the current columns. The script has to run first, because every addition names a table that the
 * script creates.
 */
#include "database/schema.h"

#include <SQLiteCpp/Database.h>

namespace orefold::database {
namespace {

// Run whole on every open, and IF NOT EXISTS makes a rerun change nothing. Columns that came
// later, such as shares.session_diff or blocks.reward, are absent here, so a new database also
// gets them through the additive steps. In cumulative_stats, CHECK (id = 1) together with INSERT
// OR IGNORE keeps exactly one totals row, however often the script runs.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS shares (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	timestamp INTEGER NOT NULL,
	miner_id TEXT NOT NULL,
	worker TEXT NOT NULL DEFAULT '',
	difficulty REAL NOT NULL,
	accepted INTEGER NOT NULL DEFAULT 1,
	reject_reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_shares_timestamp ON shares(timestamp);
CREATE INDEX IF NOT EXISTS idx_shares_miner ON shares(miner_id);

CREATE TABLE IF NOT EXISTS blocks (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	timestamp INTEGER NOT NULL,
	height INTEGER NOT NULL,
	hash TEXT NOT NULL,
	miner_id TEXT NOT NULL DEFAULT '',
	worker TEXT NOT NULL DEFAULT '',
	difficulty REAL NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_blocks_timestamp ON blocks(timestamp);

CREATE TABLE IF NOT EXISTS hashrate_history (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	timestamp INTEGER NOT NULL,
	hashrate REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_hashrate_timestamp ON hashrate_history(timestamp);

CREATE TABLE IF NOT EXISTS miner_sessions (
	session_id TEXT PRIMARY KEY,
	worker TEXT NOT NULL DEFAULT '',
	ip_address TEXT NOT NULL DEFAULT '',
	connected_at INTEGER NOT NULL,
	disconnected_at INTEGER NOT NULL DEFAULT 0,
	shares_accepted INTEGER NOT NULL DEFAULT 0,
	shares_rejected INTEGER NOT NULL DEFAULT 0,
	best_difficulty REAL NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS cumulative_stats (
	id INTEGER PRIMARY KEY CHECK (id = 1),
	total_accepted INTEGER NOT NULL DEFAULT 0,
	total_rejected INTEGER NOT NULL DEFAULT 0,
	best_difficulty REAL NOT NULL DEFAULT 0,
	blocks_found INTEGER NOT NULL DEFAULT 0
);

INSERT OR IGNORE INTO cumulative_stats (id, total_accepted, total_rejected, best_difficulty, blocks_found)
		VALUES (1, 0, 0, 0, 0);

CREATE TABLE IF NOT EXISTS device_history (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	timestamp INTEGER NOT NULL,
	device TEXT NOT NULL,
	temp REAL NOT NULL DEFAULT 0,
	power REAL NOT NULL DEFAULT 0,
	hashrate REAL NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_device_history ON device_history(device, timestamp);
CREATE INDEX IF NOT EXISTS idx_device_history_timestamp ON device_history(timestamp);
CREATE TABLE IF NOT EXISTS notifications (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	timestamp_ms INTEGER NOT NULL,
	kind TEXT NOT NULL,
	severity TEXT NOT NULL,
	title TEXT NOT NULL,
	figures TEXT NOT NULL DEFAULT '{}',
	read INTEGER NOT NULL DEFAULT 0,
	delivery TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_notifications_timestamp ON notifications(timestamp_ms);

CREATE TABLE IF NOT EXISTS worker_diffs (
	worker TEXT PRIMARY KEY,
	difficulty REAL NOT NULL,
	updated_at INTEGER NOT NULL
);
)sql";

// Columns and indexes added after the first release. Each fails harmlessly on
// a database that already has it.
constexpr const char* kAdditiveSteps[] = {
    "ALTER TABLE shares ADD COLUMN session_diff REAL NOT NULL DEFAULT 0",
    "ALTER TABLE hashrate_history ADD COLUMN shares_per_sec REAL NOT NULL DEFAULT 0",
    "CREATE INDEX IF NOT EXISTS idx_shares_miner_ts ON shares(miner_id, timestamp)",
    // Blocks: the node's verdict (rows from before it were all accepted) and the reward.
    "ALTER TABLE blocks ADD COLUMN accepted INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE blocks ADD COLUMN reject_reason TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE blocks ADD COLUMN reward INTEGER NOT NULL DEFAULT 0",
};

}  // namespace

// Safe to call on a database of any age, since each step skips or fails on what already exists.
void Migrate(SQLite::Database& db) {
  // Runs the multi-statement script in one call, so every table exists before any ALTER below
  // names it.
  db.exec(kSchema);
  // tryExec returns SQLite's result code instead of throwing, and the loop does not look at it, so
  // each step runs whatever happened to the one before.
  for (const char* step : kAdditiveSteps) db.tryExec(step);
}

}  // namespace orefold::database
