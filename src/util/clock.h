// Time sources. Components that measure intervals (vardiff windows, time-outs,
// bans, statistics) take a Clock so tests can move time without sleeping.
// SystemClock is stateless; ManualClock is safe to read and advance from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace orefold::util {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime Now() const = 0;
  virtual WallTime WallNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  MonoTime Now() const override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() const override { return std::chrono::system_clock::now(); }
};

// The process-wide real clock; stateless, so sharing it is safe.
const Clock& RealClock();

// A clock that only moves when told to. Starts at the real wall time.
class ManualClock final : public Clock {
 public:
  ManualClock();
  MonoTime Now() const override;
  WallTime WallNow() const override;
  void Advance(std::chrono::nanoseconds step);

 private:
  MonoTime mono_start_;
  WallTime wall_start_;
  std::atomic<std::int64_t> offset_ns_{0};
};

std::int64_t UnixSeconds(WallTime t);
std::int64_t UnixMillis(WallTime t);

// RFC 3339 in UTC with nanoseconds trimmed ("2024-03-09T07:05:31Z",
// "2024-03-09T07:05:31.5Z"); the zero time prints "0001-01-01T00:00:00Z".
std::string FormatRFC3339(WallTime t);

// A wall time that was never set.
inline constexpr WallTime kZeroTime{};

}  // namespace orefold::util
