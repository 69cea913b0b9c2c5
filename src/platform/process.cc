/*
 * Starts programs detached with posix_spawn and reads this process's own arguments from
 * /proc/self/cmdline. StartProcess builds argv and envp as owned strings and takes char pointers
 * into them through Pointers. It applies Configure's signal and descriptor settings to the
 * attributes that SpawnAttributes creates and destroys. The child's pid is not kept, and nothing
 * waits for the child.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

// Environment copies its entries from this process environment, while posix_spawn receives an
// explicit envp.
extern char** environ;

namespace orefold::platform {
namespace {

struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The calling thread may block signals (the headless host waits for them) or
// ignore SIGPIPE; the new program must start as a fresh one would. Listening
// sockets of this process must not live on in the child, or its own bind fails.
void Configure(SpawnAttributes& spawn) {
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&reset, sig);
  // The empty mask unblocks every signal, and the listed signals go back to default handling.
  // Neither setting takes effect without its flag, set on the next lines.
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  posix_spawnattr_setsigdefault(&spawn.attr, &reset);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Closes every descriptor above standard error in the child. This is a non-portable (_np)
  // extension.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
}

bool IsReplaced(std::string_view entry,
                const std::vector<std::pair<std::string, std::string>>& extra) {
  for (const auto& [name, value] : extra) {
    // The '=' check makes the name match exact. With extra name "PATH", "PATHX=1" is kept and
    // "PATH=/bin" is replaced.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return true;
  }
  return false;
}

std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!IsReplaced(*entry, extra)) entries.emplace_back(*entry);
  }
  // Extra entries go last, after every inherited entry that does not share their name.
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

// argv/envp views of `texts`, ending with a null pointer; `texts` must outlive them.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers aim into the strings, so texts must not be resized or destroyed before the spawn.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

long CurrentProcessID() { return static_cast<long>(::getpid()); }

Result<std::vector<std::string>> CommandLineArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return Fail("read /proc/self/cmdline: cannot open");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  // Each argument ends with a NUL. "prog\0-v\0\0" gives "prog", "-v" and "", and start then passes
  // the end, which stops the loop.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name
  return arguments;
}

Status StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& extra_environment) {
  // argv[0] is the program path. posix_spawn runs that path as given, with no PATH search.
  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = Environment(extra_environment);
  std::vector<char*> argv = Pointers(argv_texts), envp = Pointers(env_texts);
  SpawnAttributes spawn;
  Configure(spawn);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), envp.data());
  // posix_spawn returns its error number rather than setting errno.
  if (error != 0) return Fail("start " + program.string() + ": " + std::generic_category().message(error));
  return {};
}

}  // namespace orefold::platform
