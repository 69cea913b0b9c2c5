// DB: the statistics database, one SQLite file (with its "-wal" and "-shm"
// companions) in WAL mode. It offers one operation per query; no other part of
// the program issues SQL. Every value reaches SQLite as a bound parameter.
//
// Thread safety: every method is safe from any thread. The one connection is
// handed to one statement (or one transaction, begin to commit) at a time;
// other callers wait. No method holds the connection after it returns.
// Failures are returned, never logged; callers log.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/records.h"
#include "util/clock.h"
#include "util/error.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace orefold::database {

// Rows an operation removed, with the error that stopped it part way, if any
// (some operations report what they removed before failing).
struct Removed {
  std::int64_t rows = 0;
  Status status;
};

class DB {
 public:
  // Creates the file's directory (0755) when missing, opens or creates the
  // database (WAL, synchronous NORMAL, busy time-out 5000 ms) and brings the
  // schema up to date.
  // Errors: "create db dir: ...", "open db: ...", "migrate db: ..." (a file
  // that is not a database or cannot be written fails at "migrate db").
  // `clock` dates the age-based deletes and must outlive the DB.
  static Result<std::unique_ptr<DB>> Open(const std::string& path,
                                          const util::Clock& clock = util::RealClock());
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Closes the connection; later operations fail with "database is closed".
  Status Close();
  const std::string& Path() const { return path_; }
  // Bytes of the file plus its "-wal" and "-shm" files; missing files count 0.
  std::int64_t Size() const;
  // Rebuilds the file without its free pages and truncates the write-ahead log.
  Status Vacuum();
  // Deletes all share, hash-rate, session and device rows, then vacuums. Rows =
  // shares deleted. Errors: "clear shares: ...", "clear hashrate: ...",
  // "clear sessions: ...", "clear device history: ...", "vacuum: ...".
  Removed ClearStats();

  // Shares. InsertShares writes the whole list in one transaction or nothing
  // ("begin tx: ...", "prepare: ...", "exec: ..."); an empty list is a no-op.
  Status InsertShares(std::span<const ShareEntry> shares);
  Status InsertShare(const ShareEntry& share);
  Result<ShareCounts> ShareCount();
  Result<std::int64_t> ShareRowCount();
  Result<std::unordered_map<std::string, ShareCounts>> ShareCountByMiner();
  Result<std::vector<ShareEntry>> RecentShares(std::int64_t limit);          // newest first
  Result<std::vector<ShareEntry>> RecentAcceptedShares(std::int64_t limit);  // oldest first
  Result<double> BestShareDifficulty();
  Result<std::int64_t> PruneShares(std::chrono::seconds max_age);
  // Deletes the oldest floor(N x fraction) + 1 of N rows; fraction <= 0 does
  // nothing, above 1 counts as 1.
  Result<std::int64_t> TrimOldestShares(double fraction);
  // Deletes rejected rows and zeroes the saved rejected total.
  Removed ClearRejectedShares();
  // Accepted shares of one miner since `since`, summed per `bucket_seconds`
  // (> 0) into H/s; buckets without shares are left out; oldest first.
  Result<std::vector<HashrateEntry>> MinerHashrateHistory(const std::string& miner_id,
                                                          std::int64_t since,
                                                          std::int64_t bucket_seconds);

  // Blocks and hash-rate history.
  Status InsertBlock(const BlockEntry& block);
  Result<std::uint64_t> BlockCount();
  Result<std::vector<BlockEntry>> RecentBlocks(std::int64_t limit);  // newest first
  Result<std::int64_t> PruneBlocks(std::chrono::seconds max_age);
  Status InsertHashrate(std::int64_t timestamp, double hashrate, double shares_per_second);
  Result<std::vector<HashrateEntry>> LoadHashrateHistory(std::int64_t since);  // oldest first
  Result<std::int64_t> PruneHashrate(std::chrono::seconds max_age);

  // Device readings: written in one transaction; one device's since `since`, oldest first.
  Status InsertDeviceSamples(std::span<const DeviceSample> samples);
  Result<std::vector<DeviceSample>> DeviceHistory(const std::string& device, std::int64_t since);
  Result<std::int64_t> PruneDeviceHistory(std::chrono::seconds max_age);
  // Notifications (db_notifications.cc). Insert returns the new row's id.
  Result<std::int64_t> InsertNotification(const NotificationEntry& entry);
  Result<std::vector<NotificationEntry>> RecentNotifications(std::int64_t limit);  // newest first
  Status MarkNotificationsRead();
  // Sets delivery[channel] = state on one row.
  Status SetNotificationDelivery(std::int64_t id, const std::string& channel,
                                 const std::string& state);
  Result<std::int64_t> PruneNotifications(std::chrono::seconds max_age);

  // Miner sessions, worker difficulties and the cumulative totals.
  // An existing session keeps its worker, address and connection time.
  Status UpsertMinerSession(const MinerSessionEntry& session);
  Status DisconnectMiner(const std::string& session_id, std::int64_t timestamp);
  Result<std::vector<MinerSessionEntry>> RecentSessions(std::int64_t limit);
  // The newest session of each worker (of each address for unnamed ones) that
  // began or ended at or after `since`, newest first.
  Result<std::vector<MinerSessionEntry>> LastSessionPerWorker(std::int64_t since);
  // Deletes the sessions of a worker name, or of an address without a name.
  Result<std::int64_t> ForgetWorker(const std::string& worker_or_address);
  // Addresses of sessions that connected in the last 24 hours, newest first.
  Result<std::vector<std::string>> RecentMinerIPs();
  // 0 (no error) for an unknown worker.
  Result<double> GetWorkerDiff(const std::string& worker);
  Status SaveWorkerDiff(const std::string& worker, double difficulty);
  Result<CumulativeStats> LoadCumulativeStats();
  Status SaveCumulativeStats(const CumulativeStats& stats);

 private:
  // Only Open can make one.
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  DB(OpenKey, std::string path, std::unique_ptr<SQLite::Database> conn, const util::Clock& clock);

 private:
  std::int64_t NowSeconds() const;

  // Runs `body(connection)` holding the connection; turns library exceptions
  // into errors. Defined in database/db_access.h.
  template <class F>
  auto WithConnection(F&& body);
  template <class... Args>
  Result<std::int64_t> Execute(const char* sql, const Args&... args);
  template <class Row, class ReadRow, class... Args>
  Result<std::vector<Row>> Query(const char* sql, ReadRow read_row, const Args&... args);

  const std::string path_;
  const util::Clock& clock_;
  std::mutex mu_;
  std::unique_ptr<SQLite::Database> conn_;  // guarded by mu_; null once closed
};

}  // namespace orefold::database
