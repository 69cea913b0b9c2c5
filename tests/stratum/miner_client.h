// MinerClient: a blocking Stratum client for the server tests, with its own
// minimal line handling over a loopback socket (none of the server's session
// code). Every read takes a time-out, so a test never hangs on a silent
// server. Verbs read like the protocol: Subscribe(), Authorize("rig1"),
// Submit(...), and ExpectError(reply, 21, "...") checks an error answer.
// One client per thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "wire/json_writer.h"

namespace orefold::stratum::testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWait = 5s;      // for what must arrive
inline constexpr std::chrono::milliseconds kQuiet = 300ms;  // for what must not arrive

class MinerClient {
 public:
  // Connects from `source_ip` (any 127.x.y.z) to 127.0.0.1:port; Connected()
  // tells whether that worked.
  explicit MinerClient(std::uint16_t port, std::string_view source_ip = "127.0.0.1",
                       int receive_buffer_bytes = 0);

  bool Connected() const { return connected_; }
  // False when the connection is already broken.
  bool SendRaw(std::string_view bytes);
  bool SendLine(std::string_view line) { return SendRaw(std::string(line) + "\n"); }
  // The next line without its line feed, or nothing on time-out or close.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kWait);
  // True when the server closed the connection within `timeout` (lines that
  // arrive first are kept for later reads).
  bool WaitClosed(std::chrono::milliseconds timeout = kWait);

  // Sends {"id":n,"method":..,"params":..} and returns n.
  int Request(std::string_view method, const wire::JSON& params);
  // Sends a request and returns its response (null JSON on time-out).
  wire::JSON Call(std::string_view method, const wire::JSON& params);
  // The params of the next notification with this method (null JSON on time-out).
  wire::JSON NextNotification(std::string_view method, std::chrono::milliseconds timeout = kWait);
  double NextDifficulty(std::chrono::milliseconds timeout = kWait);

  wire::JSON Subscribe(std::string_view user_agent = "test-miner/1.0");
  void Authorize(std::string_view worker = "rig1");
  // mining.submit with [worker, job id, extranonce2, ntime, nonce (, version bits)].
  wire::JSON Submit(std::string_view job_id, std::string_view extranonce2, std::string_view ntime,
                    std::string_view nonce, std::string_view version_bits = "");

  // Ends the connection gracefully, or with a reset.
  void Close();
  void Abort();

  const std::string& Extranonce1() const { return extranonce1_; }
  const std::string& SessionID() const { return session_id_; }
  const std::string& Worker() const { return worker_; }

 private:
  std::optional<wire::JSON> ReadMessage(std::chrono::milliseconds timeout);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string buffer_;
  std::deque<wire::JSON> notifications_;  // seen while waiting for a response
  bool connected_ = false;
  bool closed_ = false;
  int next_id_ = 1;
  std::string extranonce1_;
  std::string session_id_;
  std::string worker_;
};

// True for an answer without error (false for a missing answer).
bool Succeeded(const wire::JSON& reply);
// Checks {"result":false,"error":{"code":code,"message":message}}.
void ExpectError(const wire::JSON& reply, int code, std::string_view message);
void ExpectTrue(const wire::JSON& reply);

}  // namespace orefold::stratum::testing
