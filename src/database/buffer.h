// Buffer: collects share rows in memory and writes them to the DB in batches,
// each batch in one transaction: when `batch_size` rows are pending (the flush
// thread is woken at once, but writes at most one such batch per `min_gap`,
// so a burst goes out in a few large transactions), every `flush_period`, and
// once more at Stop.
//
// It is also the program's one background writer: Post hands it any other
// database write (a miner's session row) so that no network thread waits on
// SQLite. Posted writes run in order, before the next batch.
//
// A batch whose write fails is kept and written again with the next flush,
// ahead of newer rows, so a transient failure (database busy, disk momentarily
// full) loses nothing. At most `max_retained` failed rows are kept; beyond that
// the oldest are dropped and the error says how many. After a failed write the
// flush thread waits for its next tick before trying again.
//
// The buffer never logs. Failures of the flushes it runs on its own thread go
// to `on_error`; Flush and Stop return theirs.
//
// Thread safety: AddShare and Flush are safe from any thread; AddShare holds a
// mutex only to append, never during a database write. Stop is called once, by
// the owner. The DB must outlive the buffer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "database/db.h"
#include "database/records.h"
#include "util/error.h"

namespace orefold::database {

struct BufferOptions {
  std::size_t batch_size = 100;  // pending rows that trigger a write; at least 1
  std::chrono::milliseconds flush_period = std::chrono::seconds(30);
  std::chrono::milliseconds min_gap = std::chrono::milliseconds(100);
  std::size_t max_retained = 100000;  // failed rows kept for retry
  // Called on the flush thread with each failed write's error; may be empty.
  std::function<void(const Error&)> on_error{};
};

class Buffer {
 public:
  using Task = std::function<Status(DB&)>;

  // Starts the flush thread.
  explicit Buffer(DB& db, BufferOptions options = {});
  // Stops the buffer if Stop was not called; a final write error goes to on_error.
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Queues one row; never touches the database.
  void AddShare(ShareEntry share);
  // Queues a write for the flush thread; its failure goes to on_error.
  void Post(Task task);
  // Writes the retained and pending rows now, on the calling thread. A failure
  // reads "write N shares (K kept for retry[, D oldest dropped]): <db error>".
  Status Flush();
  // Ends the flush thread (waiting for a write in progress), then runs the
  // posted writes and writes the rows left, on the calling thread. Rows added
  // afterwards wait for Flush.
  Status Stop();

 private:
  void Run(std::stop_token stop);
  // Waits for a full batch, the tick or stop; true when the tick is due.
  bool WaitForWork(std::stop_token stop, std::chrono::steady_clock::time_point tick,
                   bool backing_off);
  void PauseBetweenBatches(std::stop_token stop);
  bool BatchReady();
  // Runs the posted writes; each failure goes to on_error.
  void RunTasks();
  std::vector<ShareEntry> TakePending();
  Status WriteRetainedAndPending();
  Status Retain(std::vector<ShareEntry> batch, const Error& error);

  DB& db_;
  const BufferOptions options_;

  std::mutex mu_;
  std::condition_variable_any batch_ready_;
  std::vector<ShareEntry> pending_;  // guarded by mu_; arrival order
  std::vector<Task> tasks_;          // guarded by mu_; posting order

  std::mutex write_mu_;               // one write at a time
  std::vector<ShareEntry> retained_;  // guarded by write_mu_; rows of failed writes, oldest first

  std::jthread flusher_;  // last: starts after everything above exists
};

}  // namespace orefold::database
