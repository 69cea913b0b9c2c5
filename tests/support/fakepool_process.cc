/*
 * Starts the fakepool Python script as a child process and sends it control commands. Start waits
 * for a first JSON line that names both the Stratum port and the control port, and rejects a line
 * missing either. Each Control call opens a fresh loopback TCP connection to the control port. It
 * writes one newline-terminated JSON command and reads one newline-terminated reply, so separate
 * calls never share a connection. Stats and Notify are thin wrappers that build the command and
 * pick fields from the reply.
 */
#include "support/fakepool_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/unique_fd.h"

namespace orefold::testing {

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kControlTimeoutSeconds = 10;

// The extranonce1 and worker flags are left out when empty. Workers are joined with commas, so
// {"a","b"} becomes "a,b".
std::vector<std::string> CommandLine(const FakePoolOptions& o) {
  std::vector<std::string> args = {"/usr/bin/python3",   OREFOLD_FAKEPOOL_SCRIPT,
                                   "--port",             std::to_string(o.port),
                                   "--extranonce2-size", std::to_string(o.extranonce2_size),
                                   "--difficulty",       fmt::format("{}", o.difficulty),
                                   "--version-mask",     o.version_mask,
                                   "--txcount",          std::to_string(o.txcount)};
  if (!o.extranonce1.empty()) args.insert(args.end(), {"--extranonce1", o.extranonce1});
  if (!o.version_rolling) args.push_back("--no-version-rolling");
  if (!o.workers.empty()) {
    std::string joined;
    for (const std::string& worker : o.workers) joined += (joined.empty() ? "" : ",") + worker;
    args.insert(args.end(), {"--workers", joined});
  }
  args.insert(args.end(), o.extra_args.begin(), o.extra_args.end());
  return args;
}

Result<util::UniqueFd> ConnectLoopback(int port) {
  // SOCK_CLOEXEC keeps this descriptor from leaking into child processes started later.
  util::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Fail("socket failed");
  // The 10 s send and receive timeouts make a silent pool end in an error instead of blocking the
  // test. Failures of setsockopt itself are ignored.
  timeval timeout{kControlTimeoutSeconds, 0};
  setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return Fail("fakepool control: connect failed");
  }
  return fd;
}

Status WriteAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return Fail("fakepool control: write failed");
    sent += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> ReadLine(int fd) {
  std::string line;
  char chunk[4096];
  // Stops only when the last byte received is a newline. A connection that closes or times out
  // first yields the "no answer" error.
  while (line.empty() || line.back() != '\n') {
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return Fail("fakepool control: no answer");
    line.append(chunk, static_cast<size_t>(n));
  }
  return line;
}

}  // namespace

Result<std::unique_ptr<FakePoolProcess>> FakePoolProcess::Start(FakePoolOptions options) {
  auto child = ChildProcess::Start(CommandLine(options));
  if (!child) return std::unexpected(child.error());
  auto line = (*child)->ReadLine(kStartTimeoutMs);
  if (!line) return Fail("fakepool did not start", line.error());
  auto ports = nlohmann::json::parse(*line, nullptr, false);
  if (ports.is_discarded() || !ports.contains("port") || !ports.contains("control_port")) {
    return Fail("bad ports line: " + *line);
  }
  std::unique_ptr<FakePoolProcess> pool(new FakePoolProcess(std::move(*child)));
  pool->port_ = ports["port"].get<int>();
  pool->control_port_ = ports["control_port"].get<int>();
  return pool;
}

std::string FakePoolProcess::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

Result<nlohmann::json> FakePoolProcess::Control(const nlohmann::json& command) const {
  auto fd = ConnectLoopback(control_port_);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = WriteAll(fd->Get(), command.dump() + "\n"); !written) {
    return std::unexpected(written.error());
  }
  auto line = ReadLine(fd->Get());
  if (!line) return std::unexpected(line.error());
  auto reply = nlohmann::json::parse(*line, nullptr, false);
  if (!reply.is_object()) return Fail("fakepool control: answer is not a JSON object: " + *line);
  // A reply without "ok" counts as a failure. If it also has no "error", the raw line becomes the
  // message.
  if (!reply.value("ok", false)) return Fail("fakepool control: " + reply.value("error", *line));
  return reply;
}

Result<nlohmann::json> FakePoolProcess::Stats() const {
  return Control({{"cmd", "stats"}});
}

Result<std::string> FakePoolProcess::Notify(bool clean) const {
  auto reply = Control({{"cmd", "notify"}, {"clean", clean}});
  if (!reply) return std::unexpected(reply.error());
  // The reply must carry job_id as a string; otherwise get<> throws.
  return (*reply)["job_id"].get<std::string>();
}

}  // namespace orefold::testing
