// IoPool: one io_context per I/O thread. A session lives on one context for
// its whole life, so its reads, answers and timers never leave that thread,
// and an event wakes only the thread that owns it: a single io_context run by
// several threads hands every event between them (a futex wake per share at
// a fleet's pace). Contexts are given out in turn.
//
// Start and Stop are called by the owner, once each; Next and ForEach are
// safe from any thread while the pool lives.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace orefold::stratum {

class IoPool {
 public:
  explicit IoPool(int threads);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // Starts one thread per context; the contexts run until Stop.
  void Start();
  // Lets each context finish its work and joins the threads.
  void Stop();

  boost::asio::io_context& First() { return *contexts_.front(); }
  boost::asio::io_context& Next();
  std::size_t Size() const { return contexts_.size(); }
  boost::asio::io_context& At(std::size_t index) { return *contexts_[index]; }

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> work_;
  std::vector<std::jthread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace orefold::stratum
