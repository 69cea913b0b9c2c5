// PoolControl: commands to stratum-bench-pool's control port from the load
// generator (one line in, one line out). Blocking; main thread only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

namespace orefold::bench {

struct PoolStats {
  std::uint64_t submits = 0;
  double cpu_seconds = 0;  // the pool process's CPU time so far
};

class PoolControl {
 public:
  // Connects to 127.0.0.1:`port`; throws boost::system::system_error when it cannot.
  explicit PoolControl(std::uint16_t port);

  // A new clean job from the pool: the wall-clock ns just before it was sent;
  // throws std::runtime_error when the pool has no client.
  std::int64_t SendJob();
  PoolStats Stats();

 private:
  std::string Call(const std::string& command);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string buffer_;
};

}  // namespace orefold::bench
