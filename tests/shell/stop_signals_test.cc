/*
 * Checks StopSignals. Install sets up a watcher that passes SIGTERM, SIGINT and SIGHUP to the
 * handler given to OnSignal, with a count of stop signals so far. A signal that arrives before
 * OnSignal is kept and passed on once a handler is set. A second Install fails until the first one
 * is destroyed.
 */
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orefold::platform {
namespace {

// Records what the handler was told.
class Seen {
 public:
  StopSignals::Handler Handler() {
    // The handler receives the signal number and the running count; each pair is stored under the
    // lock and the waiter is woken.
    return [this](int signal, int count) {
      std::lock_guard lock(mu_);
      calls_.emplace_back(signal, count);
      cv_.notify_all();
    };
  }
  std::vector<std::pair<int, int>> WaitFor(std::size_t n) {
    std::unique_lock lock(mu_);
    // Waits at most five seconds and returns whatever arrived, so a shortfall shows up in the
    // comparison.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<int, int>> calls_;
};

// A thread that, like one a library starts before main, blocks nothing.
void SignalFromAnUnmaskedThread(int signal) {
  // The signal is sent from a thread whose mask is empty. Joining makes each signal go out only
  // after the previous send finished, so their order is fixed.
  std::thread([signal] {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::kill(::getpid(), signal);
  }).join();
}

TEST(StopSignalsTest, EachStopSignalReachesTheHandlerWithItsCount) {
  auto signals = StopSignals::Install();
  ASSERT_TRUE(signals.has_value()) << signals.error().Message();
  Seen seen;
  (*signals)->OnSignal(seen.Handler());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) SignalFromAnUnmaskedThread(signal);
  // The count runs across signal kinds, 1, 2, 3, not per signal.
  const std::vector<std::pair<int, int>> expected = {{SIGTERM, 1}, {SIGINT, 2}, {SIGHUP, 3}};
  EXPECT_EQ(seen.WaitFor(3), expected);
}

TEST(StopSignalsTest, ASignalBeforeTheHandlerIsSetIsHandedOverLater) {
  auto signals = StopSignals::Install();
  ASSERT_TRUE(signals.has_value());
  SignalFromAnUnmaskedThread(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the watcher has read it
  Seen seen;
  (*signals)->OnSignal(seen.Handler());
  SignalFromAnUnmaskedThread(SIGINT);
  // The early SIGTERM is delivered with count 1, ahead of SIGINT's 2.
  const std::vector<std::pair<int, int>> expected = {{SIGTERM, 1}, {SIGINT, 2}};
  EXPECT_EQ(seen.WaitFor(2), expected);
}

TEST(StopSignalsTest, OnlyOneAtATime) {
  auto first = StopSignals::Install();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(StopSignals::Install().has_value());
  // Destroying the first installation frees the slot for a new one.
  first->reset();
  EXPECT_TRUE(StopSignals::Install().has_value());
}

}  // namespace
}  // namespace orefold::platform
