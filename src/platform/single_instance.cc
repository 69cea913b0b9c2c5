/*
 * Keeps one running instance per id. The first process takes an flock on "<id>.lock" in a per-user
 * runtime directory, writes its pid there and listens on "<id>.sock". Later launches connect to
 * that socket and either hand over their arguments or ask a question, one JSON line each way.
 * Claim must succeed before Serve starts the thread that accepts connections one at a time, and
 * StopServing wakes that thread through a pipe and joins it. The lock lasts as long as its
 * descriptor, so it goes with the process even on a crash.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace orefold::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Cap on the bytes ReadLine collects before it gives up. The count includes any bytes after the
// line break.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr timeval kPeerTimeout{2, 0};  // a launch that stalls mid-request is dropped

std::string EnvOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so the next choice is used.
  return value != nullptr && *value != '\0' ? value : fallback;
}

// A shared directory like /tmp: only a private directory of ours will do.
Status CheckPrivateDirectory(const fs::path& dir) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the directory fails the directory
  // test.
  if (::lstat(dir.c_str(), &info) != 0) return FailErrno(dir.string());
  if (!S_ISDIR(info.st_mode)) return Fail(dir.string() + ": not a directory");
  if (info.st_uid != ::getuid()) return Fail(dir.string() + ": owned by another user");
  // Any group or other permission bit fails: 0700 passes, while 0755 leaves 055 and is refused.
  if ((info.st_mode & 077) != 0) return Fail(dir.string() + ": open to other users");
  return {};
}

Result<fs::path> FallbackDirectory() {
  const fs::path dir = "/tmp/orefold-" + std::to_string(::getuid());
  // EEXIST is allowed, but the existing directory must then pass the same checks, so one made by
  // another user is refused.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return FailErrno(dir.string());
  if (auto checked = CheckPrivateDirectory(dir); !checked) return std::unexpected(checked.error());
  return dir;
}

Result<sockaddr_un> SocketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path exactly as long as the field is
  // refused. The zero-initialised address supplies that NUL.
  if (path.native().size() >= sizeof(address.sun_path)) {
    return Fail(path.string() + ": path too long for a local socket");
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

fs::path LockPath(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".lock");
}

fs::path SocketPath(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".sock");
}

// Signal 0 only checks that the process exists. EPERM means it exists under another user, so only
// ESRCH counts as gone.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True once the lock is ours; false while another process holds it.
Result<bool> TryLock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // An flock is released when its descriptor closes or its process dies, so "held" always means a
  // live holder.
  if (errno == EWOULDBLOCK) return false;
  return FailErrno("lock");
}

// After an update the old instance may still be shutting down: wait for it.
Result<bool> LockWhenFree(int fd, const ClaimOptions& options) {
  const auto deadline = Clock::now() + options.wait_bound;
  for (;;) {
    auto locked = TryLock(fd);
    // Returns at once on an error, on success, or when there is no process to wait for.
    if (!locked || *locked || !options.wait_for_pid) return locked;
    // Its lock is gone with it; one still held belongs to another instance.
    if (ProcessGone(*options.wait_for_pid) || Clock::now() >= deadline) return TryLock(fd);
    std::this_thread::sleep_for(kPoll);
  }
}

// Binds a fresh socket; a file left by a crashed holder is removed first (the
// caller holds the lock, so no live instance owns it).
Result<util::UniqueFd> ListenOn(const fs::path& path) {
  auto address = SocketAddress(path);
  if (!address) return std::unexpected(address.error());
  util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return FailErrno("socket");
  ::unlink(path.c_str());
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return FailErrno("bind " + path.string());
  }
  // Backlog of 8 waiting connections. Listen accepts them one at a time.
  if (::listen(fd.Get(), 8) != 0) return FailErrno("listen");
  return fd;
}

Result<util::UniqueFd> Connect(const fs::path& path) {
  auto address = SocketAddress(path);
  if (!address) return std::unexpected(address.error());
  util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return FailErrno("socket");
  // With no listener yet, the connect fails, and HandOver retries on that failure.
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return FailErrno("connect " + path.string());
  }
  return fd;
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send timeout from SO_SNDTIMEO also lands here as a failure, and so does a zero-byte send.
    if (n <= 0) return FailErrno("send");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads up to the first line break; fails on a time-out, an early end or too much.
Result<std::string> ReadLine(int fd) {
  std::string line;
  char chunk[4096];
  while (line.find('\n') == std::string::npos) {
    // A receive timeout set with SO_RCVTIMEO makes recv return -1, which ends the read as a
    // failure.
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("no complete line");
    line.append(chunk, static_cast<std::size_t>(n));
    if (line.size() > kMaxRequestBytes) return Fail("request too large");
  }
  // Only the text before the first line break is returned; anything after it is dropped.
  return line.substr(0, line.find('\n'));
}

// Root may read this user's files anyway; nobody else is answered.
bool SameUserOrRoot(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // SO_PEERCRED gives the uid of the connecting process, taken when it connected.
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         (peer.uid == ::getuid() || peer.uid == 0);
}

std::string JSONLine(const nlohmann::json& json) {
  // Compact dump with non-ASCII kept as is. Invalid UTF-8 is replaced rather than throwing, and
  // the trailing newline is what ReadLine waits for.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// {"ask": question} -> {"answer": text} or {"error": text}, one line each.
std::string AnswerQuestion(const nlohmann::json& question,
                           const SingleInstance::Query& query) {
  // Without a query callback, a question still gets a JSON error line, so the asker does not wait
  // for a time-out.
  if (!query) return JSONLine({{"error", "this instance answers no questions"}});
  auto answer = query(question.get<std::string>());
  if (!answer) return JSONLine({{"error", answer.error().Message()}});
  return JSONLine({{"answer", *answer}});
}

Result<std::string> ReadAnswer(int fd) {
  auto line = ReadLine(fd);
  if (!line) return Fail("the running instance did not answer");
  // With exceptions off, bad JSON gives a discarded value, which fails both is_object checks
  // below.
  const auto json = nlohmann::json::parse(*line, nullptr, /*allow_exceptions=*/false);
  // When a reply has both keys, "answer" wins.
  if (json.is_object() && json.contains("answer") && json["answer"].is_string()) {
    return json["answer"].get<std::string>();
  }
  if (json.is_object() && json.contains("error") && json["error"].is_string()) {
    return Fail(json["error"].get<std::string>());
  }
  return Fail("the running instance gave no readable answer");
}

std::optional<LaunchRequest> ParseRequest(const std::string& line) {
  const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  // Both keys are required. Extra keys are ignored.
  if (!json.is_object() || !json.contains("args") || !json["args"].is_array() ||
      !json.contains("cwd") || !json["cwd"].is_string()) {
    return std::nullopt;
  }
  LaunchRequest request;
  for (const auto& arg : json["args"]) {
    // A single non-string argument rejects the whole request.
    if (!arg.is_string()) return std::nullopt;
    request.args.push_back(arg.get<std::string>());
  }
  request.working_directory = json["cwd"].get<std::string>();
  return request;
}

std::string EncodeRequest(const LaunchRequest& request) {
  // The same two keys that ParseRequest expects.
  const nlohmann::json json{{"args", request.args}, {"cwd", request.working_directory}};
  return JSONLine(json);
}

Status SendRequest(int fd, const LaunchRequest& request) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kPeerTimeout, sizeof(kPeerTimeout));
  if (auto sent = WriteAll(fd, EncodeRequest(request)); !sent) return sent;
  // The launcher waits at most kPeerTimeout for the "ok" that Answer sends before running the
  // handler.
  auto receipt = ReadLine(fd);
  if (!receipt || *receipt != "ok") return Fail("the running instance did not confirm");
  return {};
}

// FNV-1a: a short, stable name for a path (the socket's path has a length limit).
std::uint64_t Fnv1a(std::string_view text) {
  // The standard 64-bit FNV-1a offset basis and prime. The hash is fixed across runs, unlike
  // std::hash, so every launch gets the same id for one path.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void WritePid(int fd) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first leaves the file holding only this pid. If the truncate fails, no pid is
  // written.
  if (::ftruncate(fd, 0) != 0) return;
  (void)::pwrite(fd, pid.data(), pid.size(), 0);
}

}  // namespace

std::string InstanceIDFor(const fs::path& data_dir) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists. On error the id falls
  // back to the lexically normalised absolute path.
  fs::path absolute = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
  if (ec) absolute = fs::absolute(data_dir, ec).lexically_normal();
  // "dir/" and "dir" are one directory.
  std::string text = absolute.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // 16 hex digits plus the NUL. The id is "orefold-" plus 16 digits, short enough for the socket
  // path limit.
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
  return std::string("orefold-") + hex;
}

// Reads whatever pid the last holder wrote, without checking that the lock is still held.
std::optional<pid_t> SingleInstance::HolderPid(const fs::path& dir, std::string_view id) {
  const util::UniqueFd fd(::open(LockPath(dir, id).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  char text[32] = {};
  // At most 31 bytes are read into a zeroed buffer, so the text is NUL-terminated, and strtol
  // stops at the newline.
  const ssize_t n = ::read(fd.Get(), text, sizeof(text) - 1);
  if (n <= 0) return std::nullopt;
  const long pid = std::strtol(text, nullptr, 10);
  // An empty, non-numeric or non-positive pid gives nullopt.
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

Result<fs::path> InstanceDirectory() {
  const std::string chosen = EnvOr("OREFOLD_RUNTIME_DIR", EnvOr("XDG_RUNTIME_DIR", ""));
  if (chosen.empty()) return FallbackDirectory();
  std::error_code ec;
  // An existing directory is not an error for create_directories.
  fs::create_directories(chosen, ec);
  if (ec) return Fail(chosen + ": " + ec.message());
  return fs::path(chosen);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::Claim(const fs::path& dir,
                                                              std::string_view id,
                                                              const ClaimOptions& options) {
  const fs::path lock_path = LockPath(dir, id);
  // Created with mode 0600 if missing. The descriptor is kept in the object so the lock lasts as
  // long as the instance.
  util::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.Valid()) return FailErrno("open " + lock_path.string());
  auto locked = LockWhenFree(lock.Get(), options);
  if (!locked) return std::unexpected(locked.error());
  // A null pointer with no error means another instance holds the lock and the caller should hand
  // over to it.
  if (!*locked) return nullptr;
  // The pid and socket are written only after the lock is taken, so a running holder's socket is
  // never unlinked by a newcomer.
  WritePid(lock.Get());
  auto listener = ListenOn(SocketPath(dir, id));
  if (!listener) return std::unexpected(listener.error());
  int wake[2];
  // The pipe's read end sits next to the listener in Listen's poll, and StopServing writes to it
  // to end the thread.
  if (::pipe2(wake, O_CLOEXEC) != 0) return FailErrno("pipe");
  return std::unique_ptr<SingleInstance>(new SingleInstance(
      std::move(lock), std::move(*listener), util::UniqueFd(wake[0]), util::UniqueFd(wake[1])));
}

Status SingleInstance::HandOver(const fs::path& dir, std::string_view id,
                                const LaunchRequest& request, std::chrono::milliseconds bound) {
  // The running instance binds its socket right after taking the lock: a launch
  // in between finds no listener yet and tries again.
  const auto deadline = Clock::now() + bound;
  for (;;) {
    auto connection = Connect(SocketPath(dir, id));
    // Only connect failures are retried. Once connected, SendRequest's result is final.
    if (connection) return SendRequest(connection->Get(), request);
    if (Clock::now() >= deadline) return std::unexpected(connection.error());
    std::this_thread::sleep_for(kPoll);
  }
}

Result<std::string> SingleInstance::Ask(const fs::path& dir, std::string_view id,
                                        std::string_view question,
                                        std::chrono::milliseconds bound) {
  auto connection = Connect(SocketPath(dir, id));
  if (!connection) return std::unexpected(connection.error());
  // The millisecond bound is split into seconds and microseconds. 2500 ms gives 2 s and 500000 µs,
  // and a zero bound gives a zero timeval, which sockets read as no timeout.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
  const timeval timeout{static_cast<time_t>(seconds.count()),
                        static_cast<suseconds_t>((bound - seconds).count() * 1000)};
  ::setsockopt(connection->Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // Only receiving has a time limit; the question is sent without one.
  if (auto sent = WriteAll(connection->Get(), JSONLine({{"ask", question}})); !sent) {
    return std::unexpected(sent.error());
  }
  return ReadAnswer(connection->Get());
}

SingleInstance::SingleInstance(util::UniqueFd lock, util::UniqueFd listener,
                               util::UniqueFd wake_read, util::UniqueFd wake_write)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)) {}

SingleInstance::~SingleInstance() { StopServing(); }

void SingleInstance::StopServing() {
  // Without Serve there is no thread, so only destruction of the descriptors remains.
  if (!thread_.joinable()) return;
  // Any byte makes the wake pipe readable, which ends Listen's poll.
  const char byte = 0;
  (void)::write(wake_write_.Get(), &byte, 1);
  thread_.join();
}

void SingleInstance::Serve(Handler handler, Query query) {
  // The callbacks are moved into the thread, so the handler and query run on the serving thread
  // and not the caller's.
  thread_ = std::jthread([this, handler = std::move(handler), query = std::move(query)] {
    Listen(handler, query);
  });
}

void SingleInstance::Listen(const Handler& handler, const Query& query) {
  for (;;) {
    // The array is rebuilt each turn, so revents starts at zero. After an EINTR the loop therefore
    // goes round again without acting on stale results.
    pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Any event on the wake pipe ends the thread. The byte is never read, so once woken the loop
    // cannot serve again.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // A failed accept is skipped, and the loop goes back to polling.
    util::UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Valid()) Answer(connection.Get(), handler, query);
  }
}

void SingleInstance::Answer(int connection, const Handler& handler, const Query& query) {
  // The peer is checked before anything is read. A refused peer is closed with no reply.
  if (!SameUserOrRoot(connection)) return;
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &kPeerTimeout, sizeof(kPeerTimeout));
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &kPeerTimeout, sizeof(kPeerTimeout));
  const auto line = ReadLine(connection);
  if (!line) return;
  const auto json = nlohmann::json::parse(*line, nullptr, /*allow_exceptions=*/false);
  // Questions are told apart from launch requests by an "ask" string. Any other line is tried as a
  // launch request.
  if (json.is_object() && json.contains("ask") && json["ask"].is_string()) {
    (void)WriteAll(connection, AnswerQuestion(json["ask"], query));
    return;
  }
  const auto request = ParseRequest(*line);
  // A malformed request closes the connection without a reply, and the launcher then reports that
  // the instance did not confirm.
  if (!request) return;
  (void)WriteAll(connection, "ok\n");
  handler(*request);
}

}  // namespace orefold::platform
