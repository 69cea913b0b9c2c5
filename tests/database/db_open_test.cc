// Opening the database on real files: schema creation, migration of an older
// schema, files that cannot be used, and recovery after the process is killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

#include "database/buffer.h"
#include "database/db.h"
#include "database/db_fixture.h"

namespace orefold::database {
namespace {

namespace fs = std::filesystem;

// Dumps sqlite_master as one "type name: sql" line per object, sorted by name. Automatic indexes
// have NULL sql and give an empty tail, so two dumps are equal only when the object sets and their
// SQL match.
std::string Schema(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  SQLite::Statement query(db,
                          "SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY name");
  std::string schema;
  while (query.executeStep()) {
    schema += query.getColumn(0).getString() + " " + query.getColumn(1).getString() + ": " +
              query.getColumn(2).getString() + "\n";
  }
  return schema;
}

// Reads the raw bytes, so a test can prove that a refused file was not rewritten.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Open must create the missing parent directories, every table and index, the session_diff and
// shares_per_sec columns, and one zeroed totals row with id 1, and it must leave the file in WAL
// mode.
TEST(DbOpenTest, CreatesDirectoriesTablesAndTotalsRow) {
  TempDir dir;
  const std::string path = dir.File("data/nested/orefold.db");
  auto db = DB::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ((*db)->Path(), path);
  // Masking with perms::all keeps only the rwx bits, so set-id or sticky bits do not affect the
  // comparison with 0755.
  EXPECT_EQ(fs::status(dir.path() / "data/nested").permissions() & fs::perms::all, fs::perms(0755));

  const std::string schema = Schema(path);
  for (const char* name :
       {"table shares", "table blocks", "table hashrate_history", "table miner_sessions",
        "table cumulative_stats", "table worker_diffs", "index idx_shares_timestamp",
        "index idx_shares_miner", "index idx_blocks_timestamp", "index idx_hashrate_timestamp",
        "index idx_shares_miner_ts", "session_diff REAL NOT NULL DEFAULT 0",
        "shares_per_sec REAL NOT NULL DEFAULT 0"}) {
    EXPECT_NE(schema.find(name), std::string::npos) << name << " missing from\n" << schema;
  }
  EXPECT_EQ(RawText(path,
                    "SELECT group_concat(id || ',' || total_accepted || ',' || "
                    "total_rejected || ',' || best_difficulty || ',' || blocks_found) "
                    "FROM cumulative_stats"),
            "1,0,0,0.0,0");
  EXPECT_EQ(RawText(path, "PRAGMA journal_mode"), "wal");
}

// Two more opens of an existing file must keep the rows and the saved totals, and must neither add
// nor change any schema object.
TEST(DbOpenTest, ReopeningKeepsSchemaAndRows) {
  TempDir dir;
  const std::string path = dir.File("orefold.db");
  {
    auto db = DB::Open(path);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE((*db)->InsertShare(AcceptedShare(100, "m1")));
    ASSERT_TRUE((*db)->SaveCumulativeStats({7, 2, 1e9, 1}));
  }
  const std::string before = Schema(path);
  for (int i = 0; i < 2; ++i) {
    auto db = DB::Open(path);
    ASSERT_TRUE(db.has_value()) << db.error().Message();
    EXPECT_EQ((*db)->ShareRowCount().value_or(-1), 1);
    EXPECT_EQ((*db)->LoadCumulativeStats().value_or(CumulativeStats{}).total_accepted, 7u);
  }
  EXPECT_EQ(Schema(path), before);
}

TEST(DbOpenTest, OldSchemaGainsNewColumns) {
  TempDir dir;
  const std::string path = dir.File("orefold.db");
  // Builds shares and hashrate_history without the session_diff and shares_per_sec columns, each
  // with one row, to check that Open adds the columns with a default of 0.
  RawSql(path,
         "CREATE TABLE shares (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL,"
         " miner_id TEXT NOT NULL, worker TEXT NOT NULL DEFAULT '', difficulty REAL NOT NULL,"
         " accepted INTEGER NOT NULL DEFAULT 1, reject_reason TEXT NOT NULL DEFAULT '');"
         "CREATE TABLE hashrate_history (id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " timestamp INTEGER NOT NULL, hashrate REAL NOT NULL);"
         "INSERT INTO shares (timestamp, miner_id, difficulty) VALUES (1000, 'm1', 5);"
         "INSERT INTO hashrate_history (timestamp, hashrate) VALUES (1000, 2.5e12);");

  auto db = DB::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ(RawText(path, "SELECT session_diff FROM shares"), "0.0");
  auto history = (*db)->LoadHashrateHistory(0);
  ASSERT_TRUE(history.has_value()) << history.error().Message();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().hashrate, 2.5e12);
  EXPECT_EQ(history->front().shares_per_second, 0);
  ASSERT_TRUE((*db)->InsertShare(AcceptedShare(1001, "m1", 8)));
  auto buckets = (*db)->MinerHashrateHistory("m1", 0, 120);
  ASSERT_TRUE(buckets.has_value()) << buckets.error().Message();
  // Only the new share counts, so one 120-second bucket holds 8 × 2^32 / 120.
  ASSERT_EQ(buckets->size(), 1u) << "the old row has session difficulty 0 and does not count";
  EXPECT_DOUBLE_EQ(buckets->front().hashrate, 8 * 4294967296.0 / 120);
  EXPECT_NE(Schema(path).find("idx_shares_miner_ts"), std::string::npos);
}

TEST(DbOpenTest, OldBlocksTableKeepsItsRowsAndGainsTheVerdict) {
  TempDir dir;
  const std::string path = dir.File("orefold.db");
  // The blocks table here has no reward or verdict columns. After Open the existing row must read
  // back with reward 0 and accepted true, and a new rejected block keeps its reward and reason.
  RawSql(path,
         "CREATE TABLE blocks (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL,"
         " height INTEGER NOT NULL, hash TEXT NOT NULL, miner_id TEXT NOT NULL DEFAULT '',"
         " worker TEXT NOT NULL DEFAULT '', difficulty REAL NOT NULL DEFAULT 0);"
         "INSERT INTO blocks (timestamp, height, hash, worker) VALUES (1000, 7, '00aa', 'rig1');");

  auto db = DB::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  ASSERT_TRUE((*db)->InsertBlock({.timestamp = 2000,
                                  .height = 8,
                                  .hash = "00bb",
                                  .worker = "rig2",
                                  .reward = 312500000,
                                  .accepted = false,
                                  .reject_reason = "high-hash"}));
  auto blocks = (*db)->RecentBlocks(10);
  ASSERT_TRUE(blocks.has_value()) << blocks.error().Message();
  ASSERT_EQ(blocks->size(), 2u);
  // RecentBlocks lists the newest first, so index 0 is the block at timestamp 2000.
  const BlockEntry& rejected = (*blocks)[0];
  const BlockEntry& old = (*blocks)[1];
  EXPECT_EQ(std::tie(old.height, old.hash, old.worker, old.reward, old.accepted),
            std::make_tuple(std::int64_t{7}, std::string("00aa"), std::string("rig1"),
                            std::int64_t{0}, true))
      << "a block stored before the verdict column was one the node took";
  EXPECT_EQ(
      std::tie(rejected.height, rejected.reward, rejected.accepted, rejected.reject_reason),
      std::make_tuple(std::int64_t{8}, std::int64_t{312500000}, false, std::string("high-hash")));
}

// 8192 bytes of 'x' do not form a database header. Open must fail at the migrate step and leave
// the bytes as they were.
TEST(DbOpenTest, FileThatIsNotADatabaseIsRejectedUntouched) {
  TempDir dir;
  const std::string path = dir.File("orefold.db");
  const std::string text(8192, 'x');
  std::ofstream(path, std::ios::binary) << text;

  auto db = DB::Open(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().Message(), "migrate db: file is not a database");
  EXPECT_EQ(ReadFile(path), text);
}

// Runs `body` in a child process without root's right to write anyone's
// files, and returns what it printed.
template <class F>
std::string RunUnprivileged(F body) {
  // The pipe carries the child's result string back. Each side closes the end it does not use, so
  // the parent's read sees end of file once the child exits.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Root may write read-only files, so a root child drops its group and then its user. Setting
    // the group must come first, because after setuid it can no longer be changed. A failed drop
    // exits with code 2.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const std::string out = body();
    const ssize_t written = write(fds[1], out.data(), out.size());
    // _exit skips atexit handlers and the stdio buffers copied from the parent. Code 3 marks a
    // short write.
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  close(fds[1]);
  std::string out;
  char chunk[256];
  // read returns 0 at end of file or -1 on error, and either one ends the loop.
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  close(fds[0]);
  int status = 0;
  // Reaping the child gives its exit status; any code other than 0 fails the test.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return out;
}

TEST(DbOpenTest, ReadOnlyFileIsRejected) {
  TempDir dir;
  const std::string path = dir.File("orefold.db");
  {
    auto db = DB::Open(path);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE((*db)->InsertShare(AcceptedShare(100, "m1")));
  }  // closing removes the -wal and -shm files
  // The directory is made read-only too, so no companion file can be created beside the database
  // and Open must fail.
  fs::permissions(path, fs::perms(0444));
  fs::permissions(dir.path(), fs::perms(0555));
  const std::string before = ReadFile(path);

  const std::string message = RunUnprivileged([&] {
    auto db = DB::Open(path);
    return db.has_value() ? std::string("opened") : db.error().Message();
  });
  // Permissions are restored before the checks so that TempDir's remove_all can still delete the
  // directory.
  fs::permissions(dir.path(), fs::perms(0755));
  EXPECT_EQ(message, "migrate db: attempt to write a readonly database");
  EXPECT_EQ(ReadFile(path), before);
}

TEST(DbOpenTest, FlushedRowsSurviveKill) {
  TempDir dir;
  const std::string path = dir.File("orefold.db");
  // The child flushes 1000 shares, buffers 99 more and kills itself. After reopening, exactly the
  // 1000 flushed rows must be present and integrity_check must report "ok".
  const pid_t child = fork();
  if (child == 0) {
    auto db = DB::Open(path);
    if (!db) _exit(2);
    Buffer buffer(**db);
    for (int i = 0; i < 1000; ++i) buffer.AddShare(AcceptedShare(1000 + i, "m1"));
    if (!buffer.Flush()) _exit(3);
    for (int i = 0; i < 99; ++i) buffer.AddShare(AcceptedShare(5000 + i, "lost"));
    raise(SIGKILL);  // no Stop, no close: the WAL is left as it is
    _exit(4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  // The -wal file is still there because the process never closed. The rows therefore come back
  // through WAL recovery on the next Open.
  EXPECT_TRUE(fs::exists(path + "-wal"));

  auto db = DB::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ((*db)->ShareRowCount().value_or(-1), 1000);
  EXPECT_EQ(RawText(path, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace orefold::database
