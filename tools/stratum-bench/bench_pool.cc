// stratum-bench-pool: the answering pool (answering_pool.h) as a program, the
// upstream pool of bench/proxy_bench.py. It prints one line
// {"port": N, "control_port": M, "pid": P} when ready and answers commands on
// its control port (127.0.0.1, one connection at a time), one per line:
//   job    sends a new clean job; "job <id> <wall-clock ns just before the
//          write>", or "no client" when no pool client is connected
//   stats  "submits <n> cpu <the process's CPU seconds so far>"
//   quit   ends the program
// SIGTERM ends it too.
//
//   stratum-bench-pool [--difficulty 1e-10]
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "answering_pool.h"
#include "loopback_socket.h"
#include "process_usage.h"

namespace {

using orefold::bench::AnsweringPool;

// The answer to one control command; nothing for "quit".
std::optional<std::string> Command(AnsweringPool& pool, std::string_view command) {
  if (command == "job") {
    const auto sent = pool.SendJob();
    return sent ? fmt::format("job {} {}\n", sent->id, sent->sent_ns) : "no client\n";
  }
  if (command == "stats") {
    return fmt::format("submits {} cpu {:.6f}\n", pool.Submits(),
                       orefold::bench::ReadProcessUsage(getpid()).cpu_seconds);
  }
  if (command == "quit") return std::nullopt;
  return fmt::format("unknown command {}\n", command);
}

// Answers one control connection; false when it asked to quit.
bool ServeControl(AnsweringPool& pool, int fd) {
  std::string pending;
  std::string answers;
  bool quit = false;
  while (!quit && orefold::bench::ReadLines(fd, pending, [&](std::string_view line) {
           const auto answer = Command(pool, line);
           quit = quit || !answer;
           answers += answer.value_or("");
         })) {
    orefold::bench::WriteAll(fd, answers);
    answers.clear();
  }
  return !quit;
}

}  // namespace

int main(int argc, char** argv) {
  orefold::bench::PoolTerms terms;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--difficulty") terms.difficulty = std::stod(argv[i + 1]);
  }
  AnsweringPool pool(terms);
  auto control = orefold::bench::ListenOnLoopback();
  if (pool.Port() == 0 || !control.fd.Valid()) {
    fmt::print(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  fmt::print("{{\"port\": {}, \"control_port\": {}, \"pid\": {}}}\n", pool.Port(), control.port,
             getpid());
  std::fflush(stdout);

  for (;;) {
    orefold::util::UniqueFd conn(::accept(control.fd.Get(), nullptr, nullptr));
    if (!conn.Valid()) return 1;
    if (!ServeControl(pool, conn.Get())) break;
  }
  return 0;
}
