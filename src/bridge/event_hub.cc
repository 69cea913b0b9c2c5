/*
 * Keeps weak references to event clients under one mutex and mirrors their number into an atomic
 * after each change, so HasClients and Publish skip the lock when nobody is connected. Publish and
 * EndLAN copy strong references out under the lock and call Offer or End after releasing it, so a
 * client's work never runs while the hub is locked.
 */
#include "bridge/event_hub.h"

#include <algorithm>

namespace orefold::bridge {

void EventHub::Add(const std::shared_ptr<EventSink>& sink) {
  std::lock_guard lock(mu_);
  // After Close nothing is added, so a client that connects during Stop is never listed.
  if (closed_) return;
  sinks_.push_back(sink);
  count_ = sinks_.size();
}

void EventHub::Remove(const EventSink* sink) {
  std::lock_guard lock(mu_);
  std::erase_if(sinks_, [sink](const std::weak_ptr<EventSink>& weak) {
    const auto locked = weak.lock();
    // Entries whose client is already gone are swept out along with the one removed.
    return !locked || locked.get() == sink;
  });
  count_ = sinks_.size();
}

void EventHub::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  sinks_.clear();
  count_ = 0;
}

void EventHub::EndLAN() {
  std::vector<std::shared_ptr<EventSink>> ended;
  {
    std::lock_guard lock(mu_);
    std::erase_if(sinks_, [&ended](const std::weak_ptr<EventSink>& weak) {
      auto sink = weak.lock();
      if (!sink || !sink->FromLAN()) return !sink;
      ended.push_back(std::move(sink));
      return true;
    });
    count_ = sinks_.size();
  }
  for (const auto& sink : ended) sink->End();
}

void EventHub::Publish(const std::string& name,
                       const std::optional<nlohmann::ordered_json>& payload) {
  if (!HasClients()) return;
  std::vector<std::shared_ptr<EventSink>> sinks;
  {
    std::lock_guard lock(mu_);
    sinks.reserve(sinks_.size());
    for (const auto& weak : sinks_) {
      if (auto sink = weak.lock()) sinks.push_back(std::move(sink));
    }
  }
  if (sinks.empty()) return;
  const EventPtr event = MakeEvent(name, payload);
  for (const auto& sink : sinks) sink->Offer(event);
}

}  // namespace orefold::bridge
