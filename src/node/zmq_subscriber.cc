/*
 * Runs a background thread that subscribes to a ZeroMQ "hashblock" topic and turns each valid
 * message into a hex-hash callback. Each cycle builds a fresh context, a SUB socket and a PAIR
 * socket fed by libzmq's socket monitor, then polls both every 100 ms. Monitor events set
 * connected_, and subscriber messages pass through HashFromMessage. A cycle ends only on a stop or
 * a zmq error; Loop reports errors and retries after kRetryPause.
 */
#include "node/zmq_subscriber.h"

#include <zmq.h>

#include <cstring>
#include <vector>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "node/stop_wait.h"
#include "util/hex.h"

namespace orefold::node {

namespace {

constexpr std::chrono::seconds kRetryPause{5};
constexpr std::chrono::milliseconds kPollStep{100};
constexpr int kReconnectIntervalMs = 1000;
constexpr char kTopic[] = "hashblock";
// Socket events are per context, so one fixed name serves every subscriber.
constexpr char kMonitorEndpoint[] = "inproc://zmq-subscriber-events";

std::vector<std::string> ReceiveFrames(zmq::socket_t& socket) {
  std::vector<zmq::message_t> messages;
  std::vector<std::string> frames;
  // dontwait is used because poll has already reported input. An empty result gives no frames
  // instead of blocking.
  if (!zmq::recv_multipart(socket, std::back_inserter(messages), zmq::recv_flags::dontwait)) {
    return frames;
  }
  frames.reserve(messages.size());
  for (const zmq::message_t& message : messages) frames.push_back(message.to_string());
  return frames;
}

// The event number of a socket-monitor message (first frame: u16 event, u32 value).
std::uint16_t EventOf(const std::vector<std::string>& frames) {
  std::uint16_t event = 0;
  if (!frames.empty() && frames[0].size() >= sizeof(event)) {
    // memcpy avoids an unaligned read and takes the event in host byte order. A first frame
    // shorter than 2 bytes gives 0, which is neither monitored event.
    std::memcpy(&event, frames[0].data(), sizeof(event));
  }
  return event;
}

// The sockets of one subscription cycle; closed when it ends.
struct Subscription {
  zmq::socket_t subscriber;
  zmq::socket_t events;
};

Result<Subscription> OpenSubscription(zmq::context_t& context, const std::string& endpoint) {
  try {
    Subscription sub{zmq::socket_t(context, zmq::socket_type::sub),
                     zmq::socket_t(context, zmq::socket_type::pair)};
    // With linger 0 the sockets close at once at the end of a cycle, without holding up the
    // context's shutdown over unsent messages.
    sub.subscriber.set(zmq::sockopt::linger, 0);
    sub.subscriber.set(zmq::sockopt::reconnect_ivl, kReconnectIntervalMs);
    sub.events.set(zmq::sockopt::linger, 0);
    // The monitor binds a PAIR socket at the inproc endpoint, so this must run before events
    // connects to it. Only connect and disconnect events are sent.
    if (zmq_socket_monitor(sub.subscriber.handle(), kMonitorEndpoint,
                           ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED) != 0) {
      return Fail(std::string("monitor: ") + zmq_strerror(zmq_errno()));
    }
    sub.events.connect(kMonitorEndpoint);
    try {
      // A tcp connect returns before any connection exists, so it fails here only for an endpoint
      // libzmq cannot use. The monitor reports the real connection later.
      sub.subscriber.connect(endpoint);
    } catch (const zmq::error_t& e) {
      return Fail("dial " + endpoint, Error(e.what()));
    }
    try {
      // The subscription filter is a prefix match, which is why HashFromMessage checks the topic
      // exactly.
      sub.subscriber.set(zmq::sockopt::subscribe, kTopic);
    } catch (const zmq::error_t& e) {
      return Fail("subscribe", Error(e.what()));
    }
    return sub;
  } catch (const zmq::error_t& e) {
    return Fail(e.what());
  }
}

}  // namespace

std::string HashFromMessage(std::span<const std::string> frames) {
  if (frames.size() < 2 || frames[0] != kTopic || frames[1].size() != 32) return {};
  // Nodes send the hash in display order, so the bytes are written as they come.
  return util::HexEncode(std::string_view(frames[1]));
}

ZMQSubscriber::ZMQSubscriber(std::string endpoint) : endpoint_(std::move(endpoint)) {}

ZMQSubscriber::~ZMQSubscriber() {
  Stop();
}

void ZMQSubscriber::Start() {
  // The jthread passes its own stop token to Loop, and Stop's request_stop ends it.
  thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

void ZMQSubscriber::Stop() {
  // A second Stop, or a Stop without Start, finds the thread not joinable and returns.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void ZMQSubscriber::Loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    Status cycle = RunCycle(stop);
    // RunCycle succeeds only when it left its loop because of a stop, so success always ends the
    // thread.
    if (cycle || stop.stop_requested()) return;
    if (on_error_) on_error_(Error("zmq: " + cycle.error().Message() + " — reconnecting in 5s"));
    if (WaitForStopped(stop, kRetryPause)) return;
  }
}

Status ZMQSubscriber::RunCycle(std::stop_token stop) {
  // context is declared before sub, so the sockets close before the context is destroyed.
  // Destroying a context waits until its sockets are closed.
  zmq::context_t context;
  auto sub = OpenSubscription(context, endpoint_);
  if (!sub) return std::unexpected(sub.error());
  Status result;
  try {
    std::vector<zmq::pollitem_t> items = {{sub->subscriber.handle(), 0, ZMQ_POLLIN, 0},
                                          {sub->events.handle(), 0, ZMQ_POLLIN, 0}};
    while (!stop.stop_requested()) {
      // The 100 ms timeout bounds how long a stop request can go unnoticed.
      zmq::poll(items, kPollStep);
      if (items[1].revents & ZMQ_POLLIN) {
        // Only connected and disconnected events are monitored, so any event other than CONNECTED
        // marks the link as down.
        connected_ = EventOf(ReceiveFrames(sub->events)) == ZMQ_EVENT_CONNECTED;
      }
      if (items[0].revents & ZMQ_POLLIN) {
        std::string hash = HashFromMessage(ReceiveFrames(sub->subscriber));
        if (!hash.empty() && on_new_hash_) on_new_hash_(hash);
      }
    }
  } catch (const zmq::error_t& e) {
    result = Fail("recv", Error(e.what()));
  }
  connected_ = false;
  // Stops the monitor before the sockets close at the end of the scope.
  zmq_socket_monitor(sub->subscriber.handle(), nullptr, 0);
  return result;
}

}  // namespace orefold::node
