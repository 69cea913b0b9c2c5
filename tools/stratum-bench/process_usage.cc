/*
 * Reads a Linux process's CPU time, resident memory and open descriptor count from its /proc
 * entries. Each reader returns zero when its file cannot be read or parsed.
 */
#include "process_usage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orefold::bench {

namespace {

// Fields 14 and 15 of /proc/<pid>/stat, counted after the command name
// (which may hold spaces, hence the search for its closing parenthesis).
double CpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Adding 2 skips the parenthesis and the space after it, so the stream starts at field 3. The
  // eleven reads then consume fields 3 through 13, leaving utime and stime next.
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  // Both values are in clock ticks, and dividing by _SC_CLK_TCK gives seconds. For example, 250
  // ticks at 100 per second is 2.5 s.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ResidentKB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    // VmRSS is already given in kB, so the number after the key is returned unchanged.
    if (key == "VmRSS:" && status >> value) return value;
  }
  return 0;
}

int OpenFiles(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return 0;
  // Counts the directory entries, one per open descriptor; the iterator never yields "." or "..".
  return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator()));
}

}  // namespace

ProcessUsage ReadProcessUsage(pid_t pid) {
  return {CpuSeconds(pid), ResidentKB(pid), OpenFiles(pid)};
}

}  // namespace orefold::bench
