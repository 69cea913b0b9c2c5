// ZMQSubscriber: listens to the node's ZeroMQ "hashblock" publisher and
// reports each new block hash (64 lower-case hex digits, as the node prints
// it) at once. libzmq reconnects the SUB socket by itself when the publisher
// goes away and comes back; IsConnected follows the TCP connection. A failing
// subscription cycle (bad endpoint, socket error) is reported through the
// error callback as "zmq: <error> — reconnecting in 5s" and retried after 5 s.
//
// Lifecycle: construct, set callbacks, Start once, Stop once. Callbacks run on
// the subscriber's own thread, never after Stop returns. Stop returns within
// about 100 ms. IsConnected may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "util/error.h"

namespace orefold::node {

class ZMQSubscriber {
 public:
  using HashCallback = std::function<void(const std::string&)>;
  using ErrorCallback = std::function<void(const Error&)>;

  // `endpoint`: the publisher, e.g. "tcp://127.0.0.1:28332".
  explicit ZMQSubscriber(std::string endpoint);
  ~ZMQSubscriber();  // stops the thread if still running
  ZMQSubscriber(const ZMQSubscriber&) = delete;
  ZMQSubscriber& operator=(const ZMQSubscriber&) = delete;

  // Setters: call before Start.
  void SetOnNewHash(HashCallback callback) { on_new_hash_ = std::move(callback); }
  void SetOnError(ErrorCallback callback) { on_error_ = std::move(callback); }

  bool IsConnected() const { return connected_.load(); }
  const std::string& Endpoint() const { return endpoint_; }

  void Start();
  void Stop();

 private:
  void Loop(std::stop_token stop);
  Status RunCycle(std::stop_token stop);

  const std::string endpoint_;
  HashCallback on_new_hash_;
  ErrorCallback on_error_;
  std::atomic<bool> connected_{false};
  std::jthread thread_;
};

// The block hash of a "hashblock" message, or empty when the message is not
// one: at least 2 frames, the first exactly "hashblock", the second exactly
// 32 bytes (later frames, the publisher's sequence number, are ignored).
std::string HashFromMessage(std::span<const std::string> frames);

}  // namespace orefold::node
