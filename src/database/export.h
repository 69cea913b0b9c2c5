// ExportCursor: one table's rows in a time range as CSV text, read step by step
// from a statement of its own read-only connection, so that an export of any
// size holds one chunk in memory and never waits for or holds up the DB's own
// connection (WAL: the export reads a snapshot while shares keep being written).
//
// Thread safety: one cursor is used by one thread at a time (it may move between threads).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace orefold::database {

enum class ExportTable { kShares, kHashrate, kBlocks };

// "shares", "hashrate" or "blocks".
std::optional<ExportTable> ExportTableNamed(std::string_view name);

class ExportCursor {
 public:
  // Rows with from <= timestamp < to, oldest first. Errors: "open export: ...".
  static Result<std::unique_ptr<ExportCursor>> Open(const std::string& db_path, ExportTable table,
                                                    std::int64_t from, std::int64_t to);
  ~ExportCursor();
  ExportCursor(const ExportCursor&) = delete;
  ExportCursor& operator=(const ExportCursor&) = delete;

  // Appends the header line (first call) and then rows until `out` holds at
  // least `min_bytes` or the rows run out. True while rows may follow.
  Result<bool> Next(std::string& out, std::size_t min_bytes);

 private:
  ExportCursor(ExportTable table, std::unique_ptr<SQLite::Database> db,
               std::unique_ptr<SQLite::Statement> rows);
  void AppendRow(std::string& out);

  const ExportTable table_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<SQLite::Statement> rows_;
  bool header_written_ = false;
  bool done_ = false;
};

}  // namespace orefold::database
