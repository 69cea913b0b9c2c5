// ExpositionWriter: builds a page in the Prometheus text format (version
// 0.0.4): each family's "# HELP" and "# TYPE" lines, then its samples, with
// label values escaped. A plain value; one writer per page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/histogram.h"

namespace orefold::metrics {

// The content type a scraper expects for this format.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

using Labels = std::vector<std::pair<std::string, std::string>>;

// Backslash, double quote and line feed escaped as the format requires.
std::string EscapeLabelValue(std::string_view value);
// "+Inf", "-Inf", "NaN", or the shortest text that reads back as `value`.
std::string FormatSampleValue(double value);

class ExpositionWriter {
 public:
  // Starts a family; `type` is "counter", "gauge" or "histogram". Write every
  // sample of a family right after its header, each family once.
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, const Labels& labels, double value);
  void Sample(std::string_view name, double value) { Sample(name, {}, value); }
  // A whole histogram family: its buckets, sum and count.
  void Histogram(std::string_view name, std::string_view help, const HistogramSnapshot& histogram);

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace orefold::metrics
