/*
 * Chooses a unit by size: microseconds below 1 ms, milliseconds below 1 s, seconds below a minute,
 * then minutes and seconds. Zero skips the first two branches and prints "0s".
 */
#include "util/duration_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace orefold::util {
namespace {

// "whole.fraction" with the fraction's trailing zeros (and a bare point) dropped.
std::string Decimal(std::int64_t whole, std::int64_t fraction, int fraction_digits) {
  // Example: 84, 512 gives "84.512"; 84, 500 gives "84.5"; 84, 0 gives "84".
  std::string text = fmt::format("{}.{:0{}d}", whole, fraction, fraction_digits);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string DurationText(std::chrono::microseconds duration) {
  const std::int64_t micros = duration.count();
  if (micros > 0 && micros < 1000) return fmt::format("{}µs", micros);
  if (micros > 0 && micros < 1'000'000) return Decimal(micros / 1000, micros % 1000, 3) + "ms";
  const std::int64_t millis = micros / 1000;
  if (millis < 60'000) return Decimal(millis / 1000, millis % 1000, 3) + "s";
  const std::int64_t rest = millis % 60'000;
  // Example: 90,000,000 µs is 90,000 ms, giving "1m" and Decimal(30, 0), so "1m30s".
  return fmt::format("{}m{}s", millis / 60'000, Decimal(rest / 1000, rest % 1000, 3));
}

}  // namespace orefold::util
