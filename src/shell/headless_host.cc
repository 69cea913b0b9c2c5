#include "shell/headless_host.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "bridge/bridge.h"

namespace orefold::shell {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

HeadlessHost::HeadlessHost(std::function<bool()> before_close,
                           std::shared_ptr<bridge::Bridge> bridge)
    : before_close_(std::move(before_close)), bridge_(std::move(bridge)) {}

void HeadlessHost::Emit(const std::string& name,
                        const std::optional<nlohmann::ordered_json>& payload) {
  if (bridge_) bridge_->Publish(name, payload);
}

bool HeadlessHost::HasListeners() const { return bridge_ && bridge_->HasClients(); }

void HeadlessHost::Quit() {
  if (before_close_ && before_close_()) return;
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  quit_cv_.notify_all();
}

void HeadlessHost::BlockSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void HeadlessHost::Run() {
  // A helper thread waits for the signal and turns it into the same wake-up as Quit.
  std::jthread signal_waiter([this] {
    const sigset_t set = StopSignals();
    int signal_number = 0;
    sigwait(&set, &signal_number);
    std::lock_guard lock(mu_);
    quit_ = true;
    quit_cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  quit_cv_.wait(lock, [this] { return quit_; });
  lock.unlock();
  // Wake the waiter if Quit, not a signal, ended the wait.
  pthread_kill(signal_waiter.native_handle(), SIGTERM);
}

}  // namespace orefold::shell
