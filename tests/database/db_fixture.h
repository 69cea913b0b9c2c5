// Test helpers for the database package: a temporary directory removed at the
// end of the test, raw SQL on the database file through a second connection,
// and a fixture holding an open DB on a real file.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "database/db.h"
#include "util/clock.h"

namespace orefold::database {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("orefold-db-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs SQL through a short-lived connection of its own (setup and inspection).
inline void RawSql(const std::string& path, const std::string& sql) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
  db.exec(sql);
}

inline std::string RawText(const std::string& path, const std::string& query) {
  SQLite::Database db(path, SQLite::OPEN_READONLY, 5000);
  return db.execAndGet(query).getString();
}

inline ShareEntry AcceptedShare(std::int64_t timestamp, const std::string& miner,
                                double session_diff = 1) {
  return {.timestamp = timestamp,
          .miner_id = miner,
          .worker = "worker." + miner,
          .difficulty = session_diff * 3,
          .session_diff = session_diff,
          .accepted = true,
          .reject_reason = ""};
}

inline ShareEntry RejectedShare(std::int64_t timestamp, const std::string& miner) {
  return {.timestamp = timestamp,
          .miner_id = miner,
          .worker = "worker." + miner,
          .difficulty = 0,
          .session_diff = 0,
          .accepted = false,
          .reject_reason = "low difficulty share"};
}

// An open DB on a file in a fresh temporary directory. Inserts fail with
// "store failed" while FailInserts(true) is in force, and always for the
// miner "bad".
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = DB::Open(path_, clock_);
    ASSERT_TRUE(db.has_value()) << db.error().Message();
    db_ = std::move(*db);
    RawSql(path_,
           "CREATE TABLE test_switch (fail INTEGER NOT NULL);"
           "INSERT INTO test_switch VALUES (0);"
           "CREATE TRIGGER test_fail_inserts BEFORE INSERT ON shares"
           " WHEN (SELECT fail FROM test_switch) = 1 OR NEW.miner_id = 'bad'"
           " BEGIN SELECT RAISE(ABORT, 'store failed'); END;");
  }

  void FailInserts(bool fail) {
    RawSql(path_, std::string("UPDATE test_switch SET fail = ") + (fail ? "1" : "0"));
  }
  std::int64_t Rows() {
    auto rows = db_->ShareRowCount();
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    return rows.value_or(-1);
  }
  std::int64_t Now() const { return util::UnixSeconds(clock_.WallNow()); }

  TempDir dir_;
  std::string path_ = dir_.File("orefold.db");
  util::ManualClock clock_;
  std::unique_ptr<DB> db_;
};

}  // namespace orefold::database
