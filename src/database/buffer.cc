/*
 * Implements the batching share writer. AddShare and Post append under mu_ and wake the flush
 * thread. Run loops through WaitForWork, RunTasks and WriteRetainedAndPending, and after a write
 * that a full batch triggered, through PauseBetweenBatches. The write path takes write_mu_, puts
 * rows kept from failed writes ahead of the freshly swapped-out pending rows, and passes any
 * failure to Retain, which caps what is kept. Flush and Stop use the same path on the caller's
 * thread, and write_mu_ keeps them from overlapping with the flush thread.
 */
#include "database/buffer.h"

#include <fmt/format.h>

#include <iterator>
#include <utility>

namespace orefold::database {

using Clock = std::chrono::steady_clock;

namespace {

// Like a ticker that drops the ticks a slow write has missed.
Clock::time_point NextTick(Clock::time_point tick, std::chrono::milliseconds period) {
  tick += period;
  const auto now = Clock::now();
  // When the next tick is already past, the schedule restarts one period from now. With a 30 s
  // period, a tick at t=30 and now at t=75, the next tick is 105, not 60.
  return tick > now ? tick : now + period;
}

}  // namespace

Buffer::Buffer(DB& db, BufferOptions options) : db_(db), options_(std::move(options)) {
  pending_.reserve(options_.batch_size);
  // Started last, once options_ and pending_ are set, because the thread reads them at once.
  flusher_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

Buffer::~Buffer() {
  // After Stop the thread is no longer joinable, so rows added since then are not written here.
  if (!flusher_.joinable()) return;
  if (auto stopped = Stop(); !stopped && options_.on_error) options_.on_error(stopped.error());
}

void Buffer::AddShare(ShareEntry share) {
  std::size_t pending;
  {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(share));
    pending = pending_.size();
  }
  // Only the crossing needs a wake-up: the flush thread checks the size again
  // before every wait.
  if (pending == options_.batch_size) batch_ready_.notify_one();
}

void Buffer::Post(Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  // Every post wakes the thread; AddShare does so only when a batch fills.
  batch_ready_.notify_one();
}

Status Buffer::Flush() {
  return WriteRetainedAndPending();
}

Status Buffer::Stop() {
  if (flusher_.joinable()) {
    // The waits take the stop token, so request_stop also wakes a thread blocked on batch_ready_.
    flusher_.request_stop();
    flusher_.join();
  }
  // Posted writes run before the last rows, the same order the flush thread keeps.
  RunTasks();
  return WriteRetainedAndPending();
}

void Buffer::Run(std::stop_token stop) {
  auto tick = Clock::now() + options_.flush_period;
  bool backing_off = false;
  while (!stop.stop_requested()) {
    const bool tick_due = WaitForWork(stop, tick, backing_off);
    if (stop.stop_requested()) break;
    RunTasks();
    if (tick_due) tick = NextTick(tick, options_.flush_period);
    // A wake-up for tasks alone writes nothing. The same holds while backing off or when fewer
    // than batch_size rows are pending; those rows wait for the tick.
    if (!tick_due && (backing_off || !BatchReady())) continue;  // woken for posted writes only
    const Status written = WriteRetainedAndPending();
    // A failed write removes the full-batch wake-up in WaitForWork, so the next retry waits for a
    // tick.
    backing_off = !written;
    if (!written && options_.on_error) options_.on_error(written.error());
    // Only writes that a full batch triggered pause afterwards, which allows one such write per
    // min_gap. Tick writes do not pause.
    if (!tick_due) PauseBetweenBatches(stop);
  }
}

// True when a full batch or posted writes are waiting; false when the tick is due.
bool Buffer::WaitForWork(std::stop_token stop, Clock::time_point tick, bool backing_off) {
  std::unique_lock lock(mu_);
  const bool work = batch_ready_.wait_until(lock, stop, tick, [&] {
    // While backing off, a full batch is not counted as work; only tasks, the tick or stop end the
    // wait.
    return !tasks_.empty() || (!backing_off && pending_.size() >= options_.batch_size);
  });
  // wait_until returns the predicate, so false means the tick or stop came first.
  return !work;
}

// Rows gather meanwhile; posted writes end the pause.
void Buffer::PauseBetweenBatches(std::stop_token stop) {
  std::unique_lock lock(mu_);
  batch_ready_.wait_for(lock, stop, options_.min_gap, [&] { return !tasks_.empty(); });
}

bool Buffer::BatchReady() {
  std::lock_guard lock(mu_);
  return pending_.size() >= options_.batch_size;
}

void Buffer::RunTasks() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) {
    const Status done = task(db_);
    if (!done && options_.on_error) options_.on_error(done.error());
  }
}

std::vector<ShareEntry> Buffer::TakePending() {
  std::vector<ShareEntry> fresh;
  fresh.reserve(options_.batch_size);
  std::lock_guard lock(mu_);
  // The lock is held only for the swap, and the reserved vector left behind spares AddShare from
  // regrowing at once.
  pending_.swap(fresh);
  return fresh;
}

Status Buffer::WriteRetainedAndPending() {
  std::lock_guard write_lock(write_mu_);
  // The moved-from vector is in a valid but unspecified state, so clear makes retained_ empty for
  // the next failure.
  std::vector<ShareEntry> batch = std::move(retained_);
  retained_.clear();
  std::vector<ShareEntry> taken = TakePending();
  if (batch.empty()) {
    batch = std::move(taken);
  } else {
    batch.insert(batch.end(), std::make_move_iterator(taken.begin()),
                 std::make_move_iterator(taken.end()));
  }
  if (batch.empty()) return {};
  const Status written = db_.InsertShares(batch);
  if (written) return {};
  return Retain(std::move(batch), written.error());
}

Status Buffer::Retain(std::vector<ShareEntry> batch, const Error& error) {
  const std::size_t total = batch.size();
  // Keeps the newest max_retained rows. Retained rows sit at the front, so the rows dropped are
  // the oldest: 100005 rows with a cap of 100000 drop 5.
  const std::size_t dropped = total > options_.max_retained ? total - options_.max_retained : 0;
  batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(dropped));
  retained_ = std::move(batch);
  std::string context = fmt::format("write {} shares ({} kept for retry", total, retained_.size());
  if (dropped > 0) context += fmt::format(", {} oldest dropped", dropped);
  // The result is a failure even when every row was kept, so each failed write is reported.
  return Fail(context + ")", error);
}

}  // namespace orefold::database
