/*
 * Cuts label values to a byte limit without splitting a UTF-8 character, reduces reject messages
 * to their kind, and bounds a list of named values. BoundSeries first cuts and merges names
 * through SumByCutName, then keeps the largest series and folds the rest into kOtherLabel.
 */
#include "metrics/bounded_labels.h"

#include <algorithm>
#include <map>

namespace orefold::metrics {
namespace {

bool IsContinuationByte(char c) {
  // UTF-8 continuation bytes have the top two bits 10, so they are 0x80 to 0xBF.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

NamedValues SumByCutName(const NamedValues& values) {
  std::map<std::string, double> sums;
  // Names that differ only past the cut merge and their values add up. The std::map leaves the
  // result sorted by name.
  for (const auto& [name, value] : values) sums[CutLabel(name)] += value;
  return {sums.begin(), sums.end()};
}

}  // namespace

std::string CutLabel(std::string_view value, std::size_t max_bytes) {
  if (value.size() <= max_bytes) return std::string(value);
  // value[max_bytes] is the first byte dropped. If it is a continuation byte, the character
  // straddles the cut and is dropped whole. For "aé" (61 C3 A9) with max 2, end goes from 2 to 1,
  // giving "a".
  std::size_t end = max_bytes;
  while (end > 0 && IsContinuationByte(value[end])) --end;
  return std::string(value.substr(0, end));
}

std::string ReasonLabel(std::string_view message) {
  // With no ':' or '(' in the message, find_first_of gives npos and the whole message is kept.
  // Trailing spaces are then trimmed.
  std::string_view kind = message.substr(0, message.find_first_of(":("));
  while (!kind.empty() && kind.back() == ' ') kind.remove_suffix(1);
  return CutLabel(kind);
}

NamedValues BoundSeries(const NamedValues& values, std::size_t max_series) {
  NamedValues series = SumByCutName(values);
  if (series.size() <= max_series) return series;
  // The input is in name order, so the stable sort by descending value breaks ties by name. For
  // a:5, b:3, c:3, d:1 with max 2, a and b stay, and c plus d (4) go to "other".
  std::stable_sort(series.begin(), series.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  double other = 0;
  for (std::size_t i = max_series; i < series.size(); ++i) other += series[i].second;
  series.resize(max_series);
  // A kept series already named "other" absorbs the sum. Otherwise one more entry is added, so the
  // result can hold max_series + 1 entries.
  const auto named_other = std::find_if(series.begin(), series.end(),
                                        [](const auto& s) { return s.first == kOtherLabel; });
  if (named_other != series.end())
    named_other->second += other;
  else
    series.emplace_back(std::string(kOtherLabel), other);
  // Pairs compare by name first, which restores name order.
  std::sort(series.begin(), series.end());
  return series;
}

}  // namespace orefold::metrics
