/*
 * Escapes label values and help text, and formats sample numbers. It appends Prometheus text lines
 * to text_ in call order. Histogram composes Family and Sample into one whole family.
 */
#include "metrics/exposition.h"

#include <fmt/format.h>

#include <cmath>

namespace orefold::metrics {

std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The format spells infinities and NaN as these exact words. Any other value goes through fmt's
// default, the shortest text that reads back as the same double.
std::string FormatSampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

void ExpositionWriter::Family(std::string_view name, std::string_view type, std::string_view help) {
  // HELP text escapes only backslash and line feed.
  std::string escaped_help;
  for (const char c : help) {
    if (c == '\\')
      escaped_help += "\\\\";
    else if (c == '\n')
      escaped_help += "\\n";
    else
      escaped_help += c;
  }
  // The family name is written unescaped, so callers pass valid metric names.
  fmt::format_to(std::back_inserter(text_), "# HELP {} {}\n# TYPE {} {}\n", name, escaped_help,
                 name, type);
}

void ExpositionWriter::Sample(std::string_view name, const Labels& labels, double value) {
  text_ += name;
  // A sample without labels is written as "name value", with no braces.
  if (!labels.empty()) {
    text_ += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) text_ += ',';
      fmt::format_to(std::back_inserter(text_), "{}=\"{}\"", labels[i].first,
                     EscapeLabelValue(labels[i].second));
    }
    text_ += '}';
  }
  text_ += ' ';
  text_ += FormatSampleValue(value);
  text_ += '\n';
}

void ExpositionWriter::Histogram(std::string_view name, std::string_view help,
                                 const HistogramSnapshot& histogram) {
  Family(name, "histogram", help);
  const std::string bucket = fmt::format("{}_bucket", name);
  // The snapshot's counts are already cumulative and hold one extra entry, the total. The loop
  // therefore runs over the bounds only.
  for (std::size_t i = 0; i < histogram.upper_bounds.size(); ++i) {
    Sample(bucket, {{"le", FormatSampleValue(histogram.upper_bounds[i])}},
           static_cast<double>(histogram.counts[i]));
  }
  // The last cumulative count is the total. Empty counts give 0.
  const auto total = histogram.counts.empty() ? 0 : histogram.counts.back();
  // The +Inf bucket and _count both carry the total, as the format requires.
  Sample(bucket, {{"le", "+Inf"}}, static_cast<double>(total));
  Sample(fmt::format("{}_sum", name), histogram.sum_seconds);
  Sample(fmt::format("{}_count", name), static_cast<double>(total));
}

}  // namespace orefold::metrics
