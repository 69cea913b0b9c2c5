/*
 * Exercises the metrics text output from small hand-built inputs and compares the exact text
 * produced. The escaping helpers and ExpositionWriter produce HELP, TYPE and sample lines. The
 * label-bounding functions cut long names, merge names that become equal and fold excess worker
 * series into an "other" series. EventCounters applies the same bounds to live accept and reject
 * events. LatencyHistogram snapshots feed ExpositionWriter::Histogram, and Render turns a whole
 * MetricsSnapshot into text with a header for each family.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "metrics/bounded_labels.h"
#include "metrics/event_counters.h"
#include "metrics/exposition.h"
#include "metrics/histogram.h"
#include "metrics/render.h"

namespace orefold::metrics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each case pairs raw label text with its expected escaped form: backslash, double quote and
// newline each become a two-character escape, and other text passes through unchanged.
TEST(ExpositionTest, LabelValuesAreEscaped) {
  const struct {
    std::string raw, escaped;
  } cases[] = {
      {"rig1", "rig1"},
      {R"(a\b)", R"(a\\b)"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"two\nlines", R"(two\nlines)"},
      {"\\\"\n", R"(\\\"\n)"},
  };
  // The raw value is streamed after the check so a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.raw), c.escaped) << c.raw;
}

TEST(ExpositionTest, FamilyAndSampleLines) {
  ExpositionWriter out;
  out.Family("orefold_x", "gauge", "A figure.\nSecond line with \\.");
  // Labels are written in the order given, and the quote inside the worker value is escaped.
  out.Sample("orefold_x", {{"worker", "a\"b"}, {"result", "ok"}}, 1.5);
  // A sample with no labels is written as name, a space and value, with no braces; zero prints as
  // "0".
  out.Sample("orefold_x", 0);
  EXPECT_EQ(out.Text(),
            "# HELP orefold_x A figure.\\nSecond line with \\\\.\n"
            "# TYPE orefold_x gauge\n"
            "orefold_x{worker=\"a\\\"b\",result=\"ok\"} 1.5\n"
            "orefold_x 0\n");
}

TEST(ExpositionTest, SpecialValues) {
  // Infinities and NaN get the spelled-out forms, while an integer-valued double such as 1234567
  // prints with no decimal point or exponent.
  EXPECT_EQ(FormatSampleValue(1.0 / 0.0), "+Inf");
  EXPECT_EQ(FormatSampleValue(-1.0 / 0.0), "-Inf");
  EXPECT_EQ(FormatSampleValue(0.0 / 0.0), "NaN");
  EXPECT_EQ(FormatSampleValue(1234567), "1234567");
}

TEST(BoundedLabelsTest, NamesAreCutTo64BytesOnACharacterBoundary) {
  EXPECT_EQ(CutLabel(std::string(100, 'w')), std::string(64, 'w'));
  EXPECT_EQ(CutLabel("short"), "short");
  // 63 ASCII bytes then a two-byte character: the cut would split it, so it goes.
  const std::string split = std::string(63, 'a') + "\xC3\xA9" + "tail";
  // A cut at 64 bytes would keep only the first byte of the two-byte sequence at offset 63, so the
  // cut backs off to 63 bytes.
  EXPECT_EQ(CutLabel(split), std::string(63, 'a'));
}

TEST(BoundedLabelsTest, NamesEqualOnceCutAreSummed) {
  const std::string stem(64, 'r');
  // Both names share their first 64 bytes, so after cutting they are one label, and their values 2
  // and 3 add up to 5.
  const auto series = BoundSeries({{stem + "1", 2}, {stem + "2", 3}});
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0], (std::pair<std::string, double>{stem, 5}));
}

TEST(BoundedLabelsTest, PastTheLimitTheSmallestAreSummedIntoOther) {
  NamedValues workers;
  // The 1003 workers carry values 1000 to 2002, so the three smallest are w0, w1 and w2.
  for (int i = 0; i < 1003; ++i) workers.emplace_back("w" + std::to_string(i), 1000 + i);
  const auto series = BoundSeries(workers);
  // The assertion on the "other" series below shows three series folded, so kMaxWorkerSeries named
  // series (1000) stay, plus one "other".
  ASSERT_EQ(series.size(), kMaxWorkerSeries + 1);
  double total = 0;
  for (const auto& [name, value] : series) total += value;
  // Folding loses nothing: the sum of 1000+i for i from 0 to 1002 is 1003000 + 502503 = 1505503.
  EXPECT_DOUBLE_EQ(total, 1003 * 1000 + 1003 * 1002 / 2);
  const auto other =
      std::find_if(series.begin(), series.end(), [](const auto& s) { return s.first == "other"; });
  ASSERT_NE(other, series.end());
  EXPECT_DOUBLE_EQ(other->second, 1000 + 1001 + 1002);  // w0, w1, w2: the three smallest
}

TEST(BoundedLabelsTest, AtTheLimitNothingIsSummed) {
  NamedValues workers;
  for (int i = 0; i < 1000; ++i) workers.emplace_back("w" + std::to_string(i), 1);
  // Exactly at the limit, no "other" entry is added and all 1000 series stay as given.
  EXPECT_EQ(BoundSeries(workers).size(), 1000u);
}

TEST(EventCountersTest, WorkersPastTheLimitCountAsOtherAndEarlierOnesKeepTheirSeries) {
  // With a limit of two, "a" and "b" get their own series, while "c" and "d" arrive past the limit
  // and are counted under "other".
  EventCounters counters(/*max_workers=*/2);
  counters.ShareAccepted("a");
  counters.ShareAccepted("b");
  counters.ShareAccepted("c");
  // The reject is counted both against the worker and under a reason label stripped of the job
  // details.
  counters.ShareRejected("d", "job not found: 7f (available: 80)");
  counters.ShareAccepted("a");
  const EventCounts counts = counters.Snapshot();
  // The keys are a, b and other, so b's series exists even though no assertion reads it.
  ASSERT_EQ(counts.by_worker.size(), 3u);
  // A worker seen before the limit keeps its own series for later events too, so a's second accept
  // makes 2.
  EXPECT_EQ(counts.by_worker.at("a").accepted, 2u);
  EXPECT_EQ(counts.by_worker.at("other").accepted, 1u);
  EXPECT_EQ(counts.by_worker.at("other").rejected, 1u);
  EXPECT_EQ(counts.rejects_by_reason.at("job not found"), 1u);
}

TEST(BoundedLabelsTest, RejectReasonsLoseTheirDetails) {
  // The cases show that text after a colon and a parenthesised part are dropped, while a message
  // with neither, even an empty one, passes through unchanged.
  const struct {
    const char* message;
    const char* label;
  } cases[] = {
      {"duplicate share", "duplicate share"},
      {"job not found: 1a (available: 1b, 1c)", "job not found"},
      {"invalid coinbase hex (cb1=00 en1=01): odd length", "invalid coinbase hex"},
      {"upstream unavailable: timed out", "upstream unavailable"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonLabel(c.message), c.label) << c.message;
}

TEST(EventCountersTest, LongNamesAreCut) {
  EventCounters counters;
  counters.ShareAccepted(std::string(80, 'x'));
  // Only one worker was counted, so the first map entry is that worker, cut to 64 bytes.
  EXPECT_EQ(counters.Snapshot().by_worker.begin()->first, std::string(64, 'x'));
}

TEST(HistogramTest, ObservationsLandInCumulativeBuckets) {
  using std::chrono::microseconds;
  // The checks below show the smallest bounds are 10, 25, 50 and 100 us, and that 1 s lies above
  // every finite bound.
  LatencyHistogram histogram;
  histogram.Observe(microseconds(5));          // <= 10 us
  histogram.Observe(microseconds(10));         // exactly on a bound: that bucket
  histogram.Observe(microseconds(60));         // <= 100 us
  histogram.Observe(std::chrono::seconds(1));  // past every bound
  const HistogramSnapshot s = histogram.Snapshot();
  // There is one slot per bound plus a final slot for +Inf, and each slot counts the observations
  // at or below its bound.
  ASSERT_EQ(s.counts.size(), LatencyHistogram::kBounds.size() + 1);
  // Counts are cumulative: the 5 us and 10 us observations both land at or below 10 us.
  EXPECT_EQ(s.counts[0], 2u);  // le=10us
  EXPECT_EQ(s.counts[2], 2u);  // le=50us
  EXPECT_EQ(s.counts[3], 3u);  // le=100us
  // The largest finite bound still sits below 1 s, so only the +Inf slot reaches 4.
  EXPECT_EQ(s.counts[LatencyHistogram::kBounds.size() - 1], 3u);
  EXPECT_EQ(s.counts.back(), 4u);
  // The sum is 5 + 10 + 60 us plus 1 s, which is 1.000075 s.
  EXPECT_NEAR(s.sum_seconds, 1.000075, 1e-9);
}

TEST(HistogramTest, WrittenWithInfBucketSumAndCount) {
  LatencyHistogram histogram;
  histogram.Observe(std::chrono::microseconds(20));
  ExpositionWriter out;
  out.Histogram("orefold_share_check_seconds", "Check time.", histogram.Snapshot());
  const std::string& text = out.Text();
  EXPECT_THAT(text, HasSubstr("# TYPE orefold_share_check_seconds histogram\n"));
  // 20 us lies above 10 us but at or below 25 us, and the bounds are written in seconds using
  // exponent form.
  EXPECT_THAT(text, HasSubstr("orefold_share_check_seconds_bucket{le=\"1e-05\"} 0\n"));
  EXPECT_THAT(text, HasSubstr("orefold_share_check_seconds_bucket{le=\"2.5e-05\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("orefold_share_check_seconds_bucket{le=\"+Inf\"} 1\n"));
  // The count line equals the +Inf bucket, which is the total number of observations.
  EXPECT_THAT(text, HasSubstr("orefold_share_check_seconds_count 1\n"));
}

TEST(RenderTest, WorkerSeriesAreBoundedAndEveryFamilyHasItsHeader) {
  MetricsSnapshot snapshot;
  snapshot.version = "1.2.3";
  // 1001 workers are one over the limit, so exactly one of them, worth 10, is folded into "other".
  for (int i = 0; i < 1001; ++i)
    snapshot.worker_hashrates.emplace_back("w" + std::to_string(i), 10);
  snapshot.pools = {{.label = "A", .connected = true, .healthy = true, .shares_forwarded = 7}};
  // Latencies are given in milliseconds and written in seconds: 25 becomes 0.025 and 40 becomes
  // 0.04.
  snapshot.upstream_latency_ms = {{"A", 25}, {"B", 40}};
  const std::string text = Render(snapshot);
  EXPECT_THAT(text, HasSubstr("orefold_upstream_latency_seconds{pool=\"A\"} 0.025\n"
                              "orefold_upstream_latency_seconds{pool=\"B\"} 0.04\n"));
  EXPECT_THAT(text, HasSubstr("orefold_build_info{version=\"1.2.3\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("orefold_worker_hashrate{worker=\"other\"} 10\n"));
  EXPECT_THAT(text, HasSubstr("orefold_pool_shares_forwarded_total{pool=\"A\"} 7\n"));
  // No database figure without a database: the family stays empty.
  EXPECT_THAT(text, Not(HasSubstr("\norefold_database_size_bytes ")));
  // The notifications family gets its TYPE header even though the snapshot sets no notification
  // figures.
  EXPECT_THAT(text, HasSubstr("# TYPE orefold_notifications_total counter\n"));
}

}  // namespace
}  // namespace orefold::metrics
