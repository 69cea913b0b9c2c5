/*
 * Routes SIGINT, SIGTERM and SIGHUP from a real signal handler to an ordinary watcher thread. The
 * handler writes each signal number as one byte into a non-blocking pipe, whose write end is kept
 * in a process-wide atomic. Install claims that atomic with a compare-exchange, so a second live
 * instance fails, then builds the object, which starts the watcher, and only after that sets the
 * handlers. The watcher polls the signal pipe and a wake pipe. Deliver counts each signal under
 * the mutex and either calls the handler or queues the signal, and OnSignal drains that queue.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace orefold::platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe the handler writes to; -1 while no StopSignals exists.
std::atomic<int> handler_pipe{-1};

extern "C" void OnStopSignal(int signal) {
  // errno is saved because the write below may change it, and the code this signal interrupted may
  // be about to read errno.
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // The write end is non-blocking: a full pipe (hundreds of unread signals)
  // drops this one rather than hang the thread it interrupted.
  (void)::write(handler_pipe.load(), &byte, 1);
  errno = saved_errno;
}

Status SetHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes slow system calls that the signal interrupts resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) return FailErrno("sigaction");
  }
  // A parent may have blocked them; this thread must not keep them blocked
  // either, or a stop asked for now would wait for the next thread to take it.
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return {};
}

}  // namespace

Result<std::unique_ptr<StopSignals>> StopSignals::Install() {
  int signal_pipe[2];
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return FailErrno("pipe");
  util::UniqueFd read_end(signal_pipe[0]);
  util::UniqueFd write_end(signal_pipe[1]);
  ::fcntl(write_end.Get(), F_SETFL, O_NONBLOCK);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return FailErrno("pipe");
  int expected = -1;
  // Only the first live instance swaps -1 for its write end. On failure the wake pipe is closed by
  // hand, because it is not wrapped yet; the signal pipe closes through its UniqueFds.
  if (!handler_pipe.compare_exchange_strong(expected, write_end.Get())) {
    ::close(wake[0]);
    ::close(wake[1]);
    return Fail("stop signals are already installed");
  }
  std::unique_ptr<StopSignals> signals(new StopSignals(std::move(read_end), std::move(write_end),
                                                       util::UniqueFd(wake[0]),
                                                       util::UniqueFd(wake[1])));
  // If setting the handlers fails, returning the error destroys the object, and its destructor
  // releases the atomic and joins the watcher.
  if (auto set = SetHandlers(OnStopSignal); !set) return std::unexpected(set.error());
  return signals;
}

StopSignals::StopSignals(util::UniqueFd read_end, util::UniqueFd write_end,
                         util::UniqueFd wake_read, util::UniqueFd wake_write)
    : read_end_(std::move(read_end)),
      write_end_(std::move(write_end)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      watcher_([this] { Watch(); }) {}

StopSignals::~StopSignals() {
  (void)SetHandlers(SIG_DFL);
  handler_pipe.store(-1);
  const char byte = 0;
  (void)::write(wake_write_.Get(), &byte, 1);
  watcher_.join();
}

void StopSignals::OnSignal(Handler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
  const std::vector<int> waiting = std::move(waiting_);
  waiting_.clear();
  // Queued signals get the counts they had on arrival: with count_ at 3 and two queued, counting
  // starts at 1, so they receive 2 and 3.
  int count = count_ - static_cast<int>(waiting.size());
  for (const int signal : waiting) handler_(signal, ++count);
}

void StopSignals::Watch() {
  for (;;) {
    pollfd fds[2] = {{read_end_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    // EINTR goes round the loop to poll again; any other poll error ends the watcher.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Any event on the wake pipe, hangup included, ends the watcher before pending signal bytes
    // are read.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    unsigned char bytes[64];
    const ssize_t n = ::read(read_end_.Get(), bytes, sizeof(bytes));
    for (ssize_t i = 0; i < n; ++i) Deliver(bytes[i]);
  }
}

void StopSignals::Deliver(int signal) {
  std::lock_guard lock(mu_);
  ++count_;
  if (handler_) {
    handler_(signal, count_);
  } else {
    waiting_.push_back(signal);
  }
}

std::string_view StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

}  // namespace orefold::platform
