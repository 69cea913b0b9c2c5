// ChildProcess: runs a program with its standard input and output on pipes,
// for talking to stratum-bench-server line by line. POSIX only (a load tool,
// not part of the program). Ends the child when destroyed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace orefold::bench {

class ChildProcess {
 public:
  // Starts `path`; nothing when it cannot be started.
  static std::optional<ChildProcess> Start(const std::string& path);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t Pid() const { return pid_; }
  bool WriteLine(const std::string& line);
  std::optional<std::string> ReadLine();
  // Closes its input and waits for it to exit.
  void Finish();

 private:
  ChildProcess(pid_t pid, int to_child, int from_child)
      : pid_(pid), to_child_(to_child), from_child_(from_child) {}

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

}  // namespace orefold::bench
