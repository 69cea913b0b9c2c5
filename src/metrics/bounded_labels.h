// Bounds on label values, so that a farm of miners (or a miner that picks a new
// name each time) cannot grow the number of series without limit: a name is
// cut to kMaxLabelChars bytes, and past kMaxWorkerSeries names the rest are
// summed into one series named kOtherLabel. Pure functions; thread-neutral.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orefold::metrics {

inline constexpr std::size_t kMaxLabelChars = 64;
inline constexpr std::size_t kMaxWorkerSeries = 1000;
inline constexpr std::string_view kOtherLabel = "other";

// At most `max_bytes` bytes of `value`, never ending inside a UTF-8 sequence
// (a cut character would make the page invalid UTF-8).
std::string CutLabel(std::string_view value, std::size_t max_bytes = kMaxLabelChars);

// The kind of a reject from its message: the text before any detail after a
// colon or a parenthesis ("job not found: 1a (available: 1b)" -> "job not
// found"), so that job ids and hex do not each make a series. Cut as above.
std::string ReasonLabel(std::string_view message);

using NamedValues = std::vector<std::pair<std::string, double>>;

// Names cut, equal names summed; when more than `max_series` remain, the
// largest `max_series` keep their own series (ties by name) and the rest are
// summed into kOtherLabel. Sorted by name.
NamedValues BoundSeries(const NamedValues& values, std::size_t max_series = kMaxWorkerSeries);

}  // namespace orefold::metrics
