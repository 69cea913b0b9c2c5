#include "database/db.h"

#include <fmt/format.h>

#include <filesystem>

#include "database/db_access.h"
#include "database/schema.h"

namespace orefold::database {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

// Creates the missing directories above `path`, each with mode 0755.
Status CreateParentDirs(const std::string& path) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path dir = fs::path(path).parent_path(); !dir.empty() && !fs::exists(dir, ec);
       dir = dir.parent_path()) {
    missing.push_back(dir);
    if (dir == dir.parent_path()) break;
  }
  for (auto dir = missing.rbegin(); dir != missing.rend(); ++dir) {
    fs::create_directory(*dir, ec);
    if (!ec) fs::permissions(*dir, fs::perms(0755), ec);
    if (ec) return Fail(fmt::format("mkdir {}: {}", dir->string(), ec.message()));
  }
  return {};
}

// The connection's first real touch of the file: a file that is not a database
// or cannot be written fails here.
void SetUpAndMigrate(SQLite::Database& conn) {
  conn.exec("PRAGMA journal_mode=WAL");
  // Under WAL, NORMAL syncs at checkpoints instead of at every commit: a killed
  // process still loses no committed row and the file stays consistent; only a
  // power cut may drop the last commits. Saving the fsync of every commit
  // shortens how long each caller holds the one connection.
  conn.exec("PRAGMA synchronous=NORMAL");
  Migrate(conn);
}

}  // namespace

Result<std::unique_ptr<DB>> DB::Open(const std::string& path, const util::Clock& clock) {
  if (auto made = CreateParentDirs(path); !made) return Fail("create db dir", made.error());
  std::unique_ptr<SQLite::Database> conn;
  try {
    conn = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                              kBusyTimeoutMs);
  } catch (const std::exception& e) {
    return Fail("open db", Error(e.what()));
  }
  if (auto migrated = Wrapped("migrate db", [&] { SetUpAndMigrate(*conn); }); !migrated) {
    return std::unexpected(migrated.error());  // conn closes on the way out
  }
  return std::make_unique<DB>(OpenKey{}, path, std::move(conn), clock);
}

DB::DB(OpenKey, std::string path, std::unique_ptr<SQLite::Database> conn, const util::Clock& clock)
    : path_(std::move(path)), clock_(clock), conn_(std::move(conn)) {}

DB::~DB() = default;

Status DB::Close() {
  std::unique_ptr<SQLite::Database> conn;
  {
    std::lock_guard lock(mu_);
    conn.swap(conn_);
  }
  return {};  // the connection closes here, checkpointing the WAL
}

std::int64_t DB::Size() const {
  std::int64_t total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path_ + suffix, ec);
    if (!ec) total += static_cast<std::int64_t>(size);
  }
  return total;
}

// VACUUM writes the rebuilt file through the write-ahead log; the checkpoint
// folds it back and truncates the log, or the files would grow, not shrink.
Status DB::Vacuum() {
  if (auto vacuumed = Execute("VACUUM"); !vacuumed) return AsStatus(vacuumed);
  // The pragma answers with a row, which a prepared statement's exec refuses.
  return AsStatus(WithConnection([](SQLite::Database& db) -> Result<std::int64_t> {
    return db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }));
}

Removed DB::ClearStats() {
  const auto shares = Execute("DELETE FROM shares");
  if (!shares) return {0, Fail("clear shares", shares.error())};
  if (auto r = Execute("DELETE FROM hashrate_history"); !r) {
    return {*shares, Fail("clear hashrate", r.error())};
  }
  if (auto r = Execute("DELETE FROM miner_sessions"); !r) {
    return {*shares, Fail("clear sessions", r.error())};
  }
  if (auto r = Execute("DELETE FROM device_history"); !r) {
    return {*shares, Fail("clear device history", r.error())};
  }
  if (auto r = Vacuum(); !r) return {*shares, Fail("vacuum", r.error())};
  return {*shares, {}};
}

std::int64_t DB::NowSeconds() const {
  return util::UnixSeconds(clock_.WallNow());
}

}  // namespace orefold::database
