// WaitGroup: counts running tasks (the accept loop, every session) so that
// shutdown can wait until the last one has finished. A task holds a Token for
// as long as it runs. Safe from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orefold::stratum {

class WaitGroup {
 public:
  class Token {
   public:
    explicit Token(WaitGroup& group) : group_(&group) { group_->Add(); }
    ~Token() {
      if (group_) group_->Done();
    }
    Token(Token&& other) noexcept : group_(other.group_) { other.group_ = nullptr; }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    Token& operator=(Token&&) = delete;

   private:
    WaitGroup* group_;
  };

  // Blocks until no token is alive.
  void Wait() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  void Add() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  // Notifies under the lock: the waiter may destroy the group as soon as it wakes.
  void Done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) done_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable done_;
  std::size_t count_ = 0;
};

}  // namespace orefold::stratum
