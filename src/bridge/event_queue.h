// Events on their way to the page. An Event is encoded once by the publisher
// and shared by every client; an EventQueue holds one client's backlog.
//
// Frequent share events are thinned per client: at most one per interval goes
// out, the newest one is kept back until it may go, and the envelope says how
// many were left out ("skipped"). Every other event is delivered in order.
// A queue that overflows stays closed: its client has stopped reading.
// EventQueue is safe from any thread (one internal mutex).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orefold::bridge {

using Message = std::shared_ptr<const std::string>;

struct Event {
  std::string name_json;  // the name as a JSON string
  std::string payload_json;
  Message envelope;  // {"name": …, "payload": …}
  bool thinned = false;
};
using EventPtr = std::shared_ptr<const Event>;

// Encodes an event once; text that is not UTF-8 is replaced rather than refused.
EventPtr MakeEvent(const std::string& name, const std::optional<nlohmann::ordered_json>& payload);

class EventQueue {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t max_messages = 4096;  // backlog that drops the client
    Clock::duration thin_interval = std::chrono::milliseconds(50);  // 20 share events a second
  };

  explicit EventQueue(Limits limits);

  // False once the backlog has overflowed; the client is then to be dropped.
  bool Push(const EventPtr& event, Clock::time_point now);
  // Appends what may be sent now to `out`, oldest first; returns when a
  // held-back event falls due (time_point::max() when none is held).
  Clock::time_point Take(Clock::time_point now, std::vector<Message>& out);

 private:
  struct Thinning {
    std::string name_json;
    Clock::time_point next_allowed{};
    EventPtr held;
    std::uint64_t skipped = 0;
  };
  Thinning& ThinningFor(const Event& event);
  void Release(Thinning& thinning, const EventPtr& event, Clock::time_point now);

  const Limits limits_;
  std::mutex mu_;
  std::vector<Message> queued_;        // guarded by mu_
  std::vector<Thinning> thinning_;     // guarded by mu_; one per thinned name
  bool overflowed_ = false;            // guarded by mu_
};

}  // namespace orefold::bridge
