/*
 * Owns one single-threaded io_context per I/O thread, keeps each running with a work guard until
 * Stop, and hands contexts out in turn.
 */
#include "stratum/io_pool.h"

#include <algorithm>

namespace orefold::stratum {

IoPool::IoPool(int threads) {
  const int count = std::max(threads, 1);
  for (int i = 0; i < count; ++i) {
    // Concurrency hint 1: each context is run by exactly one thread.
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
  }
}

IoPool::~IoPool() {
  Stop();
}

void IoPool::Start() {
  for (const auto& context : contexts_) {
    work_.emplace_back(context->get_executor());
    threads_.emplace_back([&io = *context] { io.run(); });
  }
}

void IoPool::Stop() {
  // Dropping the guards lets each run() return once its queued work is done; clearing the jthreads
  // then joins them.
  work_.clear();
  threads_.clear();  // joins
}

boost::asio::io_context& IoPool::Next() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

}  // namespace orefold::stratum
