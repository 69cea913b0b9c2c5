// ChildProcess: a test peer (tools/...) run as a child process whose stdout is
// a pipe, for reading the one ready line such peers print. Ends the child
// (SIGTERM, then SIGKILL after 5 s) when destroyed. POSIX only; one owner, not
// shared between threads.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace orefold::testing {

class ChildProcess {
 public:
  // Starts args[0] with the arguments args[1...]; the child is killed if the
  // test process dies first.
  static Result<std::unique_ptr<ChildProcess>> Start(const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The next line of the child's stdout (with its line feed) within the time-out.
  Result<std::string> ReadLine(int timeout_ms);
  // True once ReadLine met the end of the child's stdout (the child exited or
  // closed it) rather than the time-out.
  bool OutputEnded() const { return output_ended_; }
  // Ends the child now; the destructor does it too.
  void Stop();

 private:
  ChildProcess(pid_t pid, util::UniqueFd stdout_pipe) : pid_(pid), stdout_(std::move(stdout_pipe)) {}

  pid_t pid_ = -1;
  util::UniqueFd stdout_;
  bool output_ended_ = false;
};

}  // namespace orefold::testing
