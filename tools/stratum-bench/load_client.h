// LoadClient: one simulated miner of stratum-bench, with its own minimal
// Stratum client code (none of the server's classes): it connects,
// subscribes, authorises, follows mining.notify, and submits unique shares
// either at a fixed pace or keeping a number of requests in flight.
//
// All clients run on one io_context thread; the main thread only reads the
// atomics in LoadCounters and, after the io_context has stopped, LoadStats.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace orefold::bench {

enum class Phase : int { kIdle, kShares, kDrain };

struct LoadCounters {
  explicit LoadCounters(int miners) : clean_arrival_ns(static_cast<std::size_t>(miners)) {}

  std::atomic<int> ready{0};     // clients authorised with a job
  std::atomic<int> arrivals{0};  // clean notifies seen since the last reset
  // Wall-clock time of each client's last clean notify; a slot is written
  // before `arrivals` counts it, so the main thread may read it once counted.
  std::vector<std::int64_t> clean_arrival_ns;
  std::atomic<Phase> phase{Phase::kIdle};
  std::atomic<std::int64_t> in_flight{0};
  std::atomic<int> disconnected{0};  // authorised clients whose server closed the connection
};

struct LoadStats {
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  std::vector<double> latencies_us;
};

class LoadClient {
 public:
  LoadClient(boost::asio::io_context& io, std::uint16_t port, int index, LoadCounters& counters,
             LoadStats& stats);

  // Connects and then reads until the connection ends; an end not caused by
  // Close counts as a disconnect.
  boost::asio::awaitable<void> Run();
  // Rate mode: one share every `interval`, while the phase is kShares.
  boost::asio::awaitable<void> Pace(std::chrono::nanoseconds interval,
                                    std::chrono::nanoseconds offset);
  // Pipeline mode: sends `depth` shares; each answer then sends the next.
  void StartPipeline(int depth);
  void Close();

 private:
  boost::asio::awaitable<bool> Handshake();
  void OnLine(std::string_view line);
  void OnNotify(std::string_view line);
  void OnResponse(std::string_view line);
  void SendShare();
  void Queue(std::string line);
  boost::asio::awaitable<void> Flush();

  boost::asio::ip::tcp::socket socket_;
  const std::uint16_t port_;
  const int index_;
  LoadCounters& counters_;
  LoadStats& stats_;
  std::string buffer_;
  std::string outgoing_;
  bool writing_ = false;
  bool pipelined_ = false;
  bool closing_ = false;
  std::string extranonce1_;
  std::string job_id_;
  std::string ntime_;
  int extranonce2_hex_digits_ = 8;  // twice the size the server announced
  std::uint32_t next_extranonce2_ = 0;
  std::uint64_t next_id_ = 10;
  std::deque<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> sent_;
};

}  // namespace orefold::bench
