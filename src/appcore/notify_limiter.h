// NotifyLimiter: at most one message per event kind per minute to each
// target. The first event goes at once; the ones after it within the window
// are held and leave as one message, the latest event with the count of all,
// when the window ends.
//
// Not thread-safe: owned by the webhook sender's thread, which passes the time.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appcore/notify_event.h"

namespace orefold::appcore {

class NotifyLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  explicit NotifyLimiter(Duration window) : window_(window) {}

  // The message to send now, or none when it is held.
  std::optional<NotifyMessage> Offer(const std::string& target, NotifyMessage message,
                                     TimePoint now);
  // Held messages whose window has ended, with their targets.
  std::vector<std::pair<std::string, NotifyMessage>> Due(TimePoint now);
  // When the next held message is due; none when nothing is held.
  std::optional<TimePoint> NextDue() const;

 private:
  struct Slot {
    TimePoint last_sent{};
    std::optional<NotifyMessage> held{};
  };
  using Key = std::pair<std::string, std::string>;  // target, kind

  const Duration window_;
  std::map<Key, Slot> slots_;
};

}  // namespace orefold::appcore
