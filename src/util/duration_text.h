// Durations written as log text: 250µs, 84.512ms, 2.345s, 1m30s. Pure; safe
// from any thread.
#pragma once

#include <chrono>
#include <string>

namespace orefold::util {

std::string DurationText(std::chrono::microseconds duration);

}  // namespace orefold::util
