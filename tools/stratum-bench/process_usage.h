// ProcessUsage: CPU time, resident memory and open files of a running process,
// read from /proc (Linux only; a load tool, not part of the program).
#pragma once

#include <sys/types.h>

namespace orefold::bench {

struct ProcessUsage {
  double cpu_seconds = 0;  // user + system time so far
  long resident_kb = 0;
  int open_files = 0;  // entries of /proc/<pid>/fd: sockets, files, pipes
};

// Zeros when the process cannot be read.
ProcessUsage ReadProcessUsage(pid_t pid);

}  // namespace orefold::bench
