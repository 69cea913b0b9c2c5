// AnsweringPool: a tiny Stratum pool for load tests that costs about a
// microsecond per share, so that whatever sits in front of it (the upstream
// client, a proxy) is what gets measured. It listens on 127.0.0.1 and serves
// one connection at a time on one thread of its own:
//   - mining.configure: version rolling with mask 1fffe000;
//   - mining.subscribe: the configured extranonce1 and extranonce2 size, then
//     mining.set_difficulty with the configured difficulty;
//   - mining.authorize: true, and after the connection's first one a clean
//     mining.notify job (a coinbase of the usual shape around the extranonce,
//     12 merkle branches, nbits 1d00ffff, ntime now);
//   - anything else, mining.submit included: true at once, unchecked.
// Submits are counted. SendJob sends a new clean job from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "loopback_socket.h"

namespace orefold::bench {

struct PoolTerms {
  std::string extranonce1 = "0a0b0c0d";
  int extranonce2_size = 8;  // bytes
  double difficulty = 1e-10;
};

struct SentJob {
  std::string id;
  std::int64_t sent_ns = 0;  // wall clock just before the write
};

class AnsweringPool {
 public:
  explicit AnsweringPool(PoolTerms terms = {}, int port = 0);
  ~AnsweringPool();
  AnsweringPool(const AnsweringPool&) = delete;
  AnsweringPool& operator=(const AnsweringPool&) = delete;

  // 0 when the listening socket could not be opened.
  int Port() const { return port_; }
  // A new clean job to the connected client; nothing when none is connected.
  std::optional<SentJob> SendJob();
  std::uint64_t Submits() const { return submits_.load(); }
  // CPU time of the serving thread so far.
  double ServingCpuSeconds();

 private:
  void Serve();
  void ServeConnection(int fd);
  void Answer(std::string_view line, std::string& out, bool& authorized);
  std::string NotifyLine();

  const PoolTerms terms_;
  LoopbackListener listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> submits_{0};
  std::mutex write_mu_;  // guards conn_fd_, the job counter and writes to the connection
  int conn_fd_ = -1;     // the served connection (owned by ServeConnection), -1 when none
  std::uint64_t jobs_ = 0;
  std::thread thread_;
};

}  // namespace orefold::bench
