/*
 * Encodes each published event into shared JSON text once and keeps one client's backlog, with
 * share events rate-limited per name. Push queues ordinary envelopes in order and routes thinned
 * ones through a per-name slot that either releases the event now or holds the newest one. Take
 * releases held events whose interval has passed, hands over the whole queue and reports the next
 * due time, so the writer knows how long to sleep.
 */
#include "bridge/event_queue.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orefold::bridge {
namespace {

// Events raised for every share: hundreds a second with a large fleet.
constexpr std::array<std::string_view, 2> kThinnedEvents = {"stratum:share-accepted",
                                                            "stratum:share-rejected"};

std::string Dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Message Envelope(const Event& event, std::uint64_t skipped) {
  // With nothing skipped the shared envelope is reused; otherwise a new one is built, so three
  // left out gives a trailing "skipped":3.
  if (skipped == 0) return event.envelope;
  return std::make_shared<const std::string>(R"({"name":)" + event.name_json + R"(,"payload":)" +
                                             event.payload_json + R"(,"skipped":)" +
                                             std::to_string(skipped) + "}");
}

}  // namespace

EventPtr MakeEvent(const std::string& name, const std::optional<nlohmann::ordered_json>& payload) {
  auto event = std::make_shared<Event>();
  event->name_json = Dump(nlohmann::ordered_json(name));
  event->payload_json = payload ? Dump(*payload) : "null";
  event->envelope = std::make_shared<const std::string>(
      R"({"name":)" + event->name_json + R"(,"payload":)" + event->payload_json + "}");
  event->thinned = std::find(kThinnedEvents.begin(), kThinnedEvents.end(), name) !=
                   kThinnedEvents.end();
  return event;
}

EventQueue::EventQueue(Limits limits) : limits_(limits) {}

bool EventQueue::Push(const EventPtr& event, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (overflowed_) return false;
  // Reaching max_messages clears the backlog and latches overflowed_, so every later Push also
  // returns false; with 4096, the push that finds 4096 already waiting is refused.
  if (queued_.size() >= limits_.max_messages) {
    overflowed_ = true;
    queued_.clear();
    return false;
  }
  if (!event->thinned) {
    queued_.push_back(event->envelope);
    return true;
  }
  Thinning& thinning = ThinningFor(*event);
  // An event goes out now only if none is held and the interval has passed; otherwise it replaces
  // the held one, which is counted as skipped. With 50 ms, shares at 0, 10 and 20 ms: the first is
  // sent, the second is held, and the third replaces it and goes out at 50 ms with skipped 1.
  if (!thinning.held && now >= thinning.next_allowed) {
    Release(thinning, event, now);
  } else {
    if (thinning.held) ++thinning.skipped;
    thinning.held = event;
  }
  return true;
}

EventQueue::Clock::time_point EventQueue::Take(Clock::time_point now, std::vector<Message>& out) {
  std::lock_guard lock(mu_);
  auto due = Clock::time_point::max();
  for (Thinning& thinning : thinning_) {
    if (thinning.held && now >= thinning.next_allowed) {
      Release(thinning, std::exchange(thinning.held, nullptr), now);
    }
    // Only slots still holding an event set the due time; with none held it stays max and the
    // writer waits to be woken.
    if (thinning.held) due = std::min(due, thinning.next_allowed);
  }
  // Envelopes released above were appended behind earlier messages, so out keeps the order in
  // which messages entered the queue.
  out.insert(out.end(), queued_.begin(), queued_.end());
  queued_.clear();
  return due;
}

EventQueue::Thinning& EventQueue::ThinningFor(const Event& event) {
  for (Thinning& thinning : thinning_) {
    // Matched on the encoded name; slots are never removed, and there are at most two, one per
    // thinned name.
    if (thinning.name_json == event.name_json) return thinning;
  }
  Thinning& added = thinning_.emplace_back();
  added.name_json = event.name_json;
  return added;
}

void EventQueue::Release(Thinning& thinning, const EventPtr& event, Clock::time_point now) {
  queued_.push_back(Envelope(*event, thinning.skipped));
  thinning.skipped = 0;
  thinning.next_allowed = now + limits_.thin_interval;
}

}  // namespace orefold::bridge
