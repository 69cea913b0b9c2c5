/*
 * Merges messages per target and kind. Offer sends the first one at once and holds later ones
 * within the window, folding each into the held message; Due releases held messages once the
 * window since the last send has passed, and NextDue tells the caller when to check. Example with
 * a 60 s window: a send at 0, then offers at 10 and 20 hold a count of 2, which Due sends at 60.
 */
#include "appcore/notify_limiter.h"

namespace orefold::appcore {

std::optional<NotifyMessage> NotifyLimiter::Offer(const std::string& target, NotifyMessage message,
                                                  TimePoint now) {
  auto [it, added] = slots_.try_emplace(Key{target, message.event.kind});
  Slot& slot = it->second;
  if (slot.held) {  // the burst so far goes with this one
    message.count += slot.held->count;
    // Held ids go first, so the ids stay oldest to newest.
    message.ids.insert(message.ids.begin(), slot.held->ids.begin(), slot.held->ids.end());
    slot.held.reset();
  }
  if (added || now - slot.last_sent >= window_) {
    slot.last_sent = now;
    return message;
  }
  slot.held = std::move(message);
  return std::nullopt;
}

std::vector<std::pair<std::string, NotifyMessage>> NotifyLimiter::Due(TimePoint now) {
  std::vector<std::pair<std::string, NotifyMessage>> due;
  for (auto& [key, slot] : slots_) {
    if (!slot.held || now - slot.last_sent < window_) continue;
    due.emplace_back(key.first, std::move(*slot.held));
    slot.held.reset();
    slot.last_sent = now;
  }
  return due;
}

std::optional<NotifyLimiter::TimePoint> NotifyLimiter::NextDue() const {
  std::optional<TimePoint> next;
  for (const auto& [key, slot] : slots_) {
    if (!slot.held) continue;
    const TimePoint due = slot.last_sent + window_;
    if (!next || due < *next) next = due;
  }
  return next;
}

}  // namespace orefold::appcore
