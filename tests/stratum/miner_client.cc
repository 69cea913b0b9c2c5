/*
 * Acts as a Stratum miner from the test side, over a blocking loopback socket. Each read runs the
 * client's own io_context for at most the given time, and bytes past the last newline stay in
 * buffer_ so a line split across reads is joined. Call sends a numbered request and waits for the
 * reply with that id, queueing server notifications in notifications_; NextNotification serves
 * that queue before reading more. Subscribe records the session id and extranonce1 from the reply,
 * and Authorize records the worker name that Submit puts first in its params, so Authorize must
 * come before Submit.
 */
#include "miner_client.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace orefold::stratum::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

MinerClient::MinerClient(std::uint16_t port, std::string_view source_ip, int receive_buffer_bytes)
    : socket_(io_) {
  boost::system::error_code error;
  socket_.open(tcp::v4(), error);
  // Port 0 lets the system pick the local port, and the chosen source address lets tests connect
  // from several 127.x.y.z addresses.
  socket_.bind(tcp::endpoint(asio::ip::make_address(std::string(source_ip)), 0), error);
  if (receive_buffer_bytes > 0) {
    socket_.set_option(asio::socket_base::receive_buffer_size(receive_buffer_bytes), error);
  }
  // Every step writes into the same error_code, so connected_ reflects only the connect step's
  // result.
  socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  connected_ = !error;
}

bool MinerClient::SendRaw(std::string_view bytes) {
  boost::system::error_code error;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), error);
  return !error;
}

std::optional<std::string> MinerClient::ReadLine(std::chrono::milliseconds timeout) {
  // Once the connection is closed, only lines already buffered can still be returned.
  if (closed_ && buffer_.find('\n') == std::string::npos) return std::nullopt;
  bool done = false;
  boost::system::error_code error;
  std::size_t length = 0;
  // The read completes at once when buffer_ already holds a newline, and n counts up to and
  // including that newline.
  asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), '\n',
                         [&](boost::system::error_code e, std::size_t n) {
                           done = true;
                           error = e;
                           length = n;
                         });
  // restart is needed because an io_context that has run out of work will not run handlers again.
  io_.restart();
  io_.run_for(timeout);
  // On time-out the pending read is cancelled and run to completion, because its handler refers to
  // locals by reference. A read that ends as aborted means a time-out: the connection stays open
  // and any partial line stays in buffer_.
  if (!done) {
    socket_.cancel();
    io_.restart();
    io_.run();
    if (error == asio::error::operation_aborted) return std::nullopt;
  }
  // Any other error, such as end of file or a reset, marks the connection closed for good.
  if (error) {
    closed_ = true;
    return std::nullopt;
  }
  // length − 1 drops the newline.
  std::string line = buffer_.substr(0, length - 1);
  buffer_.erase(0, length);
  return line;
}

bool MinerClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    if (auto line = ReadLine(left)) {
      // Lines that arrive before the close are queued as notifications so later NextNotification
      // calls still see them. Lines that are not JSON are dropped.
      if (auto message = wire::JSON::parse(*line, nullptr, false); !message.is_discarded()) {
        notifications_.push_back(std::move(message));
      }
    }
  }
  return true;
}

std::optional<wire::JSON> MinerClient::ReadMessage(std::chrono::milliseconds timeout) {
  auto line = ReadLine(timeout);
  if (!line) return std::nullopt;
  // Bad input parses to a discarded value without throwing. The test is marked as failed, but the
  // value is still returned.
  wire::JSON message = wire::JSON::parse(*line, nullptr, false);
  EXPECT_FALSE(message.is_discarded()) << "server sent a line that is not JSON: " << *line;
  return message;
}

int MinerClient::Request(std::string_view method, const wire::JSON& params) {
  // Ids start at 1 and rise by one per request on this client.
  const int id = next_id_++;
  wire::JSON request = wire::JSON::object();
  request["id"] = id;
  request["method"] = method;
  request["params"] = params;
  SendLine(request.dump());
  return id;
}

wire::JSON MinerClient::Call(std::string_view method, const wire::JSON& params) {
  const int id = Request(method, params);
  for (;;) {
    auto message = ReadMessage(kWait);
    if (!message) return wire::JSON();
    // A message with a method and a null id is a notification and is queued.
    if (message->contains("method") && (*message)["id"].is_null()) {
      notifications_.push_back(std::move(*message));
      continue;
    }
    // A reply carrying any other id is dropped. Each read may wait up to kWait, so one Call can
    // take longer than kWait in total.
    if ((*message)["id"] == id) return *message;
  }
}

wire::JSON MinerClient::NextNotification(std::string_view method,
                                         std::chrono::milliseconds timeout) {
  // Queued notifications are searched oldest first, and the match is removed from the queue.
  for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
    if ((*it)["method"] == method) {
      wire::JSON params = (*it)["params"];
      notifications_.erase(it);
      return params;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return wire::JSON();
    auto message = ReadMessage(left);
    if (!message) return wire::JSON();
    if ((*message)["method"] == method) return (*message)["params"];
    // Anything else read while waiting, replies included, is queued for later.
    notifications_.push_back(std::move(*message));
  }
}

double MinerClient::NextDifficulty(std::chrono::milliseconds timeout) {
  const wire::JSON params = NextNotification("mining.set_difficulty", timeout);
  // -1 means no set_difficulty arrived in time, or its params were empty.
  return params.is_array() && !params.empty() ? params[0].get<double>() : -1;
}

wire::JSON MinerClient::Subscribe(std::string_view user_agent) {
  const wire::JSON reply = Call("mining.subscribe", wire::JSON::array({user_agent}));
  if (!reply.is_object()) return reply;
  const wire::JSON& result = reply.at("result");
  // The reply is [subscriptions, extranonce1, extranonce2 size]; the session id is the second
  // element of the first subscription pair.
  if (result.is_array() && result.size() == 3) {
    session_id_ = result[0][0][1].get<std::string>();
    extranonce1_ = result[1].get<std::string>();
  }
  return reply;
}

void MinerClient::Authorize(std::string_view worker) {
  // The worker is recorded before the call, so Submit uses it even if authorisation failed.
  worker_ = worker;
  ExpectTrue(Call("mining.authorize", wire::JSON::array({worker, "x"})));
}

wire::JSON MinerClient::Submit(std::string_view job_id, std::string_view extranonce2,
                               std::string_view ntime, std::string_view nonce,
                               std::string_view version_bits) {
  wire::JSON params = wire::JSON::array({worker_, job_id, extranonce2, ntime, nonce});
  // The version-bits parameter is sent only when one is given.
  if (!version_bits.empty()) params.push_back(version_bits);
  return Call("mining.submit", params);
}

void MinerClient::Close() {
  boost::system::error_code ignored;
  // Errors are ignored, so Close can follow a close by the server.
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

// SO_LINGER 0: the close sends a reset instead of a FIN.
void MinerClient::Abort() {
  boost::system::error_code ignored;
  socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
}

bool Succeeded(const wire::JSON& reply) {
  // A timed-out Call returns null JSON, which is not an object, so a missing reply counts as
  // failure.
  return reply.is_object() && reply.contains("error") && reply.at("error").is_null();
}

void ExpectError(const wire::JSON& reply, int code, std::string_view message) {
  // An ASSERT failure here ends only this helper, not the test that called it.
  ASSERT_TRUE(reply.is_object() && reply.contains("result") && reply.contains("error"))
      << "no reply: " << reply.dump();
  EXPECT_EQ(reply.at("result"), false) << reply.dump();
  const wire::JSON& error = reply.at("error");
  ASSERT_TRUE(error.is_object() && error.contains("code") && error.contains("message"))
      << reply.dump();
  EXPECT_EQ(error.at("code"), code) << reply.dump();
  EXPECT_EQ(error.at("message"), message) << reply.dump();
}

void ExpectTrue(const wire::JSON& reply) {
  ASSERT_TRUE(reply.is_object() && reply.contains("result") && reply.contains("error"))
      << "no reply: " << reply.dump();
  EXPECT_EQ(reply.at("result"), true) << reply.dump();
  EXPECT_TRUE(reply.at("error").is_null()) << reply.dump();
}

}  // namespace orefold::stratum::testing
