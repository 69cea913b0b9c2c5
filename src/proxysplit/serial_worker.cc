// The router's event thread.
#include "proxysplit/serial_worker.h"

namespace orefold::proxysplit {

// The thread starts here, so it must run only after mu_, wake_ and tasks_ exist; declaring thread_
// last ensures that.
SerialWorker::SerialWorker() : thread_([this](const std::stop_token& stop) { Run(stop); }) {}

SerialWorker::~SerialWorker() { Stop(); }

bool SerialWorker::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    // Once Stop has begun, no task is queued, so Stop never leaves work behind.
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void SerialWorker::Stop() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // The queued tasks are swapped out and destroyed when Stop returns, outside the lock.
    dropped.swap(tasks_);
  }
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::Run(const std::stop_token& stop) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      // Returns false only when a stop was requested and the queue is empty; Stop empties the
      // queue first, so the loop exits.
      if (!wake_.wait(lock, stop, [&] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so a task can Post further tasks.
    task();
  }
}

}  // namespace orefold::proxysplit
