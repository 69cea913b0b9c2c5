/*
 * Streams the rows of the shares, hashrate or blocks table that fall in a time range, as CSV text.
 * Open makes a read-only connection with a busy timeout, prepares that table's query and binds the
 * range, and the cursor then owns both. Each call to Next writes the header once and then steps
 * the statement, adding rows through AppendRow until the caller's buffer reaches a given size or
 * the rows run out. Every row starts with an RFC 3339 time and the raw Unix seconds, and real
 * numbers go through Number. Callers run Open first, then call Next until it returns false or an
 * error.
 */
#include "database/export.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <charconv>
#include <chrono>
#include <exception>

#include "database/csv.h"
#include "util/clock.h"

namespace orefold::database {
namespace {

// Milliseconds the read-only connection waits on a locked database before an operation fails.
constexpr int kExportBusyTimeoutMs = 5000;

// The shares table keeps the session; the worker name comes from its session row.
constexpr const char* kSharesSQL =
    "SELECT s.timestamp, s.miner_id, COALESCE(NULLIF(s.worker, ''), m.worker, ''),\n"
    "\t\ts.difficulty, s.session_diff, s.accepted, s.reject_reason\n"
    "\t\tFROM shares s LEFT JOIN miner_sessions m ON m.session_id = s.miner_id\n"
    "\t\tWHERE s.timestamp >= ? AND s.timestamp < ? ORDER BY s.timestamp, s.id";
constexpr const char* kHashrateSQL =
    "SELECT timestamp, hashrate, shares_per_sec FROM hashrate_history\n"
    "\t\tWHERE timestamp >= ? AND timestamp < ? ORDER BY timestamp, id";
constexpr const char* kBlocksSQL =
    "SELECT timestamp, height, hash, reward, worker, accepted, reject_reason FROM blocks\n"
    "\t\tWHERE timestamp >= ? AND timestamp < ? ORDER BY timestamp, id";

const char* QueryOf(ExportTable table) {
  switch (table) {
    case ExportTable::kShares:
      return kSharesSQL;
    case ExportTable::kHashrate:
      return kHashrateSQL;
    case ExportTable::kBlocks:
      return kBlocksSQL;
  }
  // Reached only for a value outside the three enumerators, which falls back to the shares query.
  return kSharesSQL;
}

// Plain decimals, which every spreadsheet reads; the exponent form for the rare huge value.
std::string Number(double value) {
  char text[64];
  // to_chars reports value_too_large when the fixed digits don't fit the 64-char buffer, as 1e100
  // needs 101. The shortest form is tried next, and if that too fails the text is "0".
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (written.ec != std::errc()) written = std::to_chars(text, text + sizeof text, value);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

std::string Time(std::int64_t unix_seconds) {
  return util::FormatRFC3339(util::WallTime{} + std::chrono::seconds(unix_seconds));
}

const char* YesNo(int flag) {
  return flag != 0 ? "yes" : "no";
}

}  // namespace

std::optional<ExportTable> ExportTableNamed(std::string_view name) {
  // Exact, case-sensitive names. Anything else yields nullopt.
  if (name == "shares") return ExportTable::kShares;
  if (name == "hashrate") return ExportTable::kHashrate;
  if (name == "blocks") return ExportTable::kBlocks;
  return std::nullopt;
}

// Private, so only Open builds a cursor, and only once the connection and statement are ready.
ExportCursor::ExportCursor(ExportTable table, std::unique_ptr<SQLite::Database> db,
                           std::unique_ptr<SQLite::Statement> rows)
    : table_(table), db_(std::move(db)), rows_(std::move(rows)) {}

ExportCursor::~ExportCursor() = default;

Result<std::unique_ptr<ExportCursor>> ExportCursor::Open(const std::string& db_path,
                                                         ExportTable table, std::int64_t from,
                                                         std::int64_t to) {
  try {
    // A failure in opening the file, preparing the query or binding throws and is caught below
    // with the "open export" prefix.
    auto db =
        std::make_unique<SQLite::Database>(db_path, SQLite::OPEN_READONLY, kExportBusyTimeoutMs);
    auto rows = std::make_unique<SQLite::Statement>(*db, QueryOf(table));
    // Parameter 1 is the inclusive lower bound and parameter 2 the exclusive upper bound of each
    // query's timestamp range.
    rows->bind(1, from);
    rows->bind(2, to);
    // Uses new because the constructor is private and make_unique cannot reach it.
    return std::unique_ptr<ExportCursor>(new ExportCursor(table, std::move(db), std::move(rows)));
  } catch (const std::exception& e) {
    return Fail("open export", Error(e.what()));
  }
}

Result<bool> ExportCursor::Next(std::string& out, std::size_t min_bytes) {
  // The header is written on the first call even if min_bytes is zero or the range holds no rows.
  if (!header_written_) {
    header_written_ = true;
    switch (table_) {
      case ExportTable::kShares:
        AppendCSVRow(out, {"time", "unix_time", "session", "worker", "difficulty",
                           "credited_difficulty", "accepted", "reject_reason"});
        break;
      case ExportTable::kHashrate:
        AppendCSVRow(out, {"time", "unix_time", "hashrate_hs", "shares_per_second"});
        break;
      case ExportTable::kBlocks:
        AppendCSVRow(out, {"time", "unix_time", "height", "hash", "reward", "worker", "accepted",
                           "reject_reason"});
        break;
    }
  }
  try {
    // Bytes already in out count toward min_bytes, so a buffer that is already that long gets no
    // rows. The last row appended may carry out past min_bytes.
    while (!done_ && out.size() < min_bytes) {
      if (!rows_->executeStep()) {
        done_ = true;
        break;
      }
      AppendRow(out);
    }
  } catch (const std::exception& e) {
    // After a failure the cursor is finished, so later calls return false without stepping.
    done_ = true;
    return Fail("export", Error(e.what()));
  }
  // Returns false on the call that reaches the end, even when that call appended rows, so the
  // caller should write out the buffer before acting on the result.
  return !done_;
}

void ExportCursor::AppendRow(std::string& out) {
  SQLite::Statement& row = *rows_;
  // Column 0 is the timestamp in all three queries.
  const std::int64_t timestamp = row.getColumn(0).getInt64();
  const std::string time = Time(timestamp), unix_time = std::to_string(timestamp);
  switch (table_) {
    case ExportTable::kShares:
      AppendCSVRow(out, {time, unix_time, row.getColumn(1).getText(), row.getColumn(2).getText(),
                         Number(row.getColumn(3).getDouble()), Number(row.getColumn(4).getDouble()),
                         YesNo(row.getColumn(5).getInt()), row.getColumn(6).getText()});
      break;
    case ExportTable::kHashrate:
      AppendCSVRow(out, {time, unix_time, Number(row.getColumn(1).getDouble()),
                         Number(row.getColumn(2).getDouble())});
      break;
    case ExportTable::kBlocks:
      // Height and reward are written as whole numbers, and accepted becomes yes or no.
      AppendCSVRow(out, {time, unix_time, std::to_string(row.getColumn(1).getInt64()),
                         row.getColumn(2).getText(), std::to_string(row.getColumn(3).getInt64()),
                         row.getColumn(4).getText(), YesNo(row.getColumn(5).getInt()),
                         row.getColumn(6).getText()});
      break;
  }
}

}  // namespace orefold::database
