/*
 * Implements the test pool. A thread accepts one loopback connection at a time and answers each
 * Stratum request line with a canned reply built from the PoolTerms, while SendJob can push an
 * extra mining.notify from another thread. write_mu_ ties the two together: it guards the
 * connection descriptor, the job counter and every write, so a pushed job never lands inside a
 * batch of answers or on a closed socket. The destructor wakes both the blocked accept and the
 * blocked read before joining the thread.
 */
#include "answering_pool.h"

#include <fmt/format.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>

namespace orefold::bench {
namespace {

std::int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The request's id as it came (text up to the next comma); "null" when absent.
std::string_view RequestID(std::string_view line) {
  constexpr std::string_view kID = "\"id\":";
  const std::size_t at = line.find(kID);
  if (at == std::string_view::npos) return "null";
  const std::size_t start = at + kID.size();
  // For {"id":7,"method":...} this yields 7; with neither a comma nor a brace after it, the rest
  // of the line is taken.
  return line.substr(start, line.find_first_of(",}", start) - start);
}

bool Has(std::string_view line, std::string_view method) {
  return line.find(method) != std::string_view::npos;
}

// Version 1, one input (null outpoint; script: BIP34 height push, then the
// extranonce), one zero-value P2WPKH-shaped output, lock time 0.
std::string CoinbasePart1(const PoolTerms& terms, std::uint64_t height) {
  // Four bytes for the height push (one opcode, three height bytes) plus both extranonces; the
  // defaults give 4 + 8/2 + 8 = 16, written as 10.
  const std::size_t script_bytes = 4 + terms.extranonce1.size() / 2 +
                                   static_cast<std::size_t>(terms.extranonce2_size);
  // The height is written little-endian in three bytes, so height 1 becomes 010000; part 1 ends
  // where the extranonces are spliced in.
  return fmt::format("0100000001{:064x}ffffffff{:02x}03{:02x}{:02x}{:02x}", 0, script_bytes,
                     height & 0xff, (height >> 8) & 0xff, (height >> 16) & 0xff);
}

constexpr std::string_view kCoinbasePart2 =
    "ffffffff0100000000000000001600140000000000000000000000000000000000000000"
    "00000000";

std::string MerkleBranches() {
  std::string out;
  // Twelve made-up hashes, each its own index as 64 hex digits, quoted and comma-separated.
  for (int i = 1; i <= 12; ++i) out += fmt::format("{}\"{:064x}\"", i > 1 ? "," : "", i);
  return out;
}

}  // namespace

AnsweringPool::AnsweringPool(PoolTerms terms, int port)
    : terms_(std::move(terms)), listener_(ListenOnLoopback(port)), port_(listener_.port) {
  // No thread starts when the listener failed; Port then reports 0 and nothing is served.
  if (listener_.fd.Valid()) thread_ = std::thread([this] { Serve(); });
}

AnsweringPool::~AnsweringPool() {
  // Set first, so a connection accepted during shutdown is dropped by ServeConnection. Both
  // sockets are then shut down to wake a blocked accept or read before the join.
  stopping_ = true;
  ::shutdown(listener_.fd.Get(), SHUT_RDWR);
  {
    std::lock_guard lock(write_mu_);
    if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
}

double AnsweringPool::ServingCpuSeconds() {
  clockid_t clock{};
  // Reads the serving thread's own CPU clock; the result is 0 when that thread never started.
  if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return 0;
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<SentJob> AnsweringPool::SendJob() {
  std::lock_guard lock(write_mu_);
  if (conn_fd_ < 0) return std::nullopt;
  const std::string line = NotifyLine();
  // NotifyLine has just advanced jobs_, so this is the new job's hex id; the time is taken before
  // the write.
  SentJob sent{fmt::format("{:x}", jobs_), WallNs()};
  if (!WriteAll(conn_fd_, line)) return std::nullopt;
  return sent;
}

void AnsweringPool::Serve() {
  while (!stopping_) {
    util::UniqueFd conn(::accept(listener_.fd.Get(), nullptr, nullptr));
    // A failed accept, such as after the destructor's shutdown, ends the thread.
    if (!conn.Valid()) return;
    ServeConnection(conn.Get());
  }
}

void AnsweringPool::ServeConnection(int fd) {
  {
    std::lock_guard lock(write_mu_);
    // Checked under the same lock as the store, so either the destructor sees this descriptor and
    // shuts it down, or this returns.
    if (stopping_) return;
    conn_fd_ = fd;
  }
  std::string pending;
  std::string answers;
  bool authorized = false;
  bool open = true;
  // The answers to the lines delivered in one round are built outside the lock and written as one
  // block under it, so a SendJob write cannot land between them.
  while (open && ReadLines(fd, pending,
                           [&](std::string_view line) { Answer(line, answers, authorized); })) {
    std::lock_guard lock(write_mu_);
    open = WriteAll(fd, answers);
    answers.clear();
  }
  std::lock_guard lock(write_mu_);
  // Cleared before Serve's UniqueFd closes the descriptor, so SendJob never writes to a closed or
  // reused one.
  conn_fd_ = -1;
}

// Runs on the serving thread. `authorized`: the connection had its first
// authorize (and with it its first job).
void AnsweringPool::Answer(std::string_view line, std::string& out, bool& authorized) {
  std::string result = "true";
  std::string after;
  if (Has(line, "\"mining.submit\"")) {
    ++submits_;
  } else if (Has(line, "\"mining.configure\"")) {
    result = R"({"version-rolling":true,"version-rolling.mask":"1fffe000"})";
  } else if (Has(line, "\"mining.subscribe\"")) {
    result = fmt::format(R"([[["mining.set_difficulty","1"],["mining.notify","1"]],"{}",{}])",
                         terms_.extranonce1, terms_.extranonce2_size);
    // Before the authorize answer, so the client knows it once connected.
    after = fmt::format(R"({{"id":null,"method":"mining.set_difficulty","params":[{}]}})"
                        "\n",
                        terms_.difficulty);
  } else if (Has(line, "\"mining.authorize\"") && !authorized) {
    authorized = true;
    // NotifyLine needs write_mu_, and Answer runs from the read callback without holding it.
    std::lock_guard lock(write_mu_);
    after = NotifyLine();
  }
  out += fmt::format(R"({{"id":{},"result":{},"error":null}})"
                     "\n",
                     RequestID(line), result);
  out += after;
}

// Caller holds write_mu_.
std::string AnsweringPool::NotifyLine() {
  // The first job is 1. Job 26 is sent as 1a, with previous hash 0xfeed001a padded to 64 digits;
  // the job number also serves as the coinbase height.
  const std::uint64_t id = ++jobs_;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return fmt::format(
      R"({{"id":null,"method":"mining.notify","params":["{:x}","{:064x}","{}","{}",[{}],)"
      R"("20000000","1d00ffff","{:08x}",true]}})"
      "\n",
      id, 0xfeed0000 + id, CoinbasePart1(terms_, id), kCoinbasePart2, MerkleBranches(), now);
}

}  // namespace orefold::bench
