/*
 * Supplies real and manual clocks and wall-time formatting. RealClock hands out one static
 * SystemClock; ManualClock records the real steady and system times once at construction and
 * reports each as that start plus one atomic nanosecond offset, so both readings move together and
 * only through Advance. The free functions turn a wall time into Unix seconds, milliseconds or RFC
 * 3339 text.
 */
#include "util/clock.h"

#include <fmt/format.h>

namespace orefold::util {

const Clock& RealClock() {
  static const SystemClock clock;
  return clock;
}

ManualClock::ManualClock()
    : mono_start_(std::chrono::steady_clock::now()),
      wall_start_(std::chrono::system_clock::now()) {}

MonoTime ManualClock::Now() const {
  return mono_start_ + std::chrono::nanoseconds(offset_ns_.load());
}

WallTime ManualClock::WallNow() const {
  return wall_start_ + std::chrono::duration_cast<WallTime::duration>(
                           std::chrono::nanoseconds(offset_ns_.load()));
}

// The atomic add lets one thread advance while others read; a negative step moves both readings
// back.
void ManualClock::Advance(std::chrono::nanoseconds step) {
  offset_ns_ += step.count();
}

std::int64_t UnixSeconds(WallTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t UnixMillis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string FormatRFC3339(WallTime t) {
  // kZeroTime is the system_clock epoch, which would otherwise print as 1970-01-01T00:00:00Z.
  if (t == kZeroTime) return "0001-01-01T00:00:00Z";
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  // floor, not truncation, keeps times before 1970 on the right day: one second before the epoch
  // gives 1969-12-31T23:59:59.
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(secs)};
  const std::chrono::hh_mm_ss hms{secs - std::chrono::floor<std::chrono::days>(secs)};
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    // Example: 500000000 ns prints as "500000000", trimmed to "5", giving ".5".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text + "Z";
}

}  // namespace orefold::util
