// EventHub: the set of connected event clients. Publish encodes an event once
// and offers it to each client outside the lock; a client that cannot keep up
// drops itself, so publishing never waits for a client. Safe from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/event_queue.h"

namespace orefold::bridge {

// One connected client. Offer and End must not block.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Offer(const EventPtr& event) = 0;
  // Whether it came through the local network's listener.
  virtual bool FromLAN() const { return false; }
  // Closes the client's connection.
  virtual void End() {}
};

class EventHub {
 public:
  void Add(const std::shared_ptr<EventSink>& sink);
  void Remove(const EventSink* sink);
  // Forgets every client and refuses new ones (the bridge is stopping).
  void Close();
  // Ends and forgets every client from the local network.
  void EndLAN();
  bool HasClients() const { return count_.load(std::memory_order_relaxed) > 0; }
  void Publish(const std::string& name, const std::optional<nlohmann::ordered_json>& payload);

 private:
  mutable std::mutex mu_;
  std::vector<std::weak_ptr<EventSink>> sinks_;  // guarded by mu_
  bool closed_ = false;                          // guarded by mu_
  std::atomic<std::size_t> count_{0};            // sinks_.size(), read without the lock
};

}  // namespace orefold::bridge
