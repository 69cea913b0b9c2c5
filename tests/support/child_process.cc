/*
 * Runs a test peer as a child with its stdout on a pipe and reads lines from it. Start forks and
 * execs, ReadLine polls the pipe byte by byte against one deadline, and Stop or the destructor
 * ends and reaps the child.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <thread>

namespace orefold::testing {

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("no program to start");
  // argv is built before fork so the child only has to exec.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // O_CLOEXEC keeps the pipe out of the exec'd program; dup2 gives stdout a copy without that
  // flag, so only stdout survives exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe failed");
  util::UniqueFd read_end(fds[0]);
  util::UniqueFd write_end(fds[1]);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return Fail("fork failed");
  if (pid == 0) {
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // exits itself.
    if (getppid() != parent) _exit(127);
#endif
    dup2(write_end.Get(), STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(read_end)));
}

ChildProcess::~ChildProcess() {
  Stop();
}

Result<std::string> ChildProcess::ReadLine(int timeout_ms) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // One byte per read so nothing after the line is taken from the pipe; the deadline covers the
  // whole line, and a partial line is dropped on failure.
  while (line.empty() || line.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd item{stdout_.Get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&item, 1, static_cast<int>(left.count())) <= 0) {
      return Fail("no line from " + std::to_string(pid_) + " in time");
    }
    char c;
    if (read(stdout_.Get(), &c, 1) != 1) {
      output_ended_ = true;
      return Fail("child exited before writing a line");
    }
    line += c;
  }
  return line;
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // SIGTERM first, then up to 100 checks 50 ms apart, 5 s in all, before SIGKILL; pid_ of -1 makes
  // later calls do nothing.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace orefold::testing
