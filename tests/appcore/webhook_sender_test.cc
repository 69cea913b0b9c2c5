/*
 * Tests WebhookSender's retries and its queue limit. Fixture gives the sender a stub transport
 * that answers one fixed status and counts attempts, plus a report callback that fulfils a
 * promise. Each test posts one delivery, waits on the promise's future, and compares the reported
 * outcome, the number of attempts and the sender's per-channel counts.
 */
#include "appcore/webhook_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;

struct Reported {
  bool sent;
  std::string answer;
  std::vector<std::int64_t> ids;
};

// A sender whose receiver answers `status` (0: no answer at all), counting the attempts.
struct Fixture {
  // A 1 ms first backoff keeps the retries quick; a status of 0 makes the stub return a transport
  // failure instead of any response.
  explicit Fixture(long status, SenderOptions options = {.first_backoff = 1ms, .window = 1h})
      : sender(
            options,
            [this, status](const http::Request&) -> http::Outcome {
              ++attempts;
              if (status == 0) {
                return std::unexpected(
                    http::Failure{http::Failure::Kind::kTransport, Error("refused")});
              }
              return http::Response{.status = status, .status_text = std::to_string(status)};
            },
            [this](const std::string&, const NotifyMessage& m, bool sent,
                   const std::string& answer) {
              // A promise can be fulfilled only once, so each fixture expects exactly one report
              // per delivery.
              done.set_value({sent, answer, m.ids});
            }) {}

  Delivery Make(std::int64_t id) {
    return {
        .channel = "webhook",
        .message = {.event = {.kind = "block-found"}, .ids = {id}},
        .build = [](const NotifyMessage&) { return http::Request{.url = "http://127.0.0.1/"}; }};
  }

  // Atomic because the stub may bump it on another thread while the test reads it after the
  // report.
  std::atomic<int> attempts{0};
  std::promise<Reported> done;
  // Declared last, so it is built after attempts and done, which its lambdas reach through this,
  // and destroyed before them.
  WebhookSender sender;
};

struct RetryCase {
  long status;
  bool sent;
  int attempts;
};

class WebhookSenderRetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(WebhookSenderRetryTest, RetriesWhatMayPassThenReportsFailed) {
  const RetryCase c = GetParam();
  Fixture f(c.status);
  auto result = f.done.get_future();
  ASSERT_TRUE(f.sender.Post(f.Make(5)));
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const Reported got = result.get();
  EXPECT_EQ(got.sent, c.sent);
  EXPECT_EQ(got.ids, std::vector<std::int64_t>{5});
  EXPECT_EQ(f.attempts, c.attempts);
  const auto counts = f.sender.Counts().at("webhook");
  EXPECT_EQ(counts.sent, c.sent ? 1u : 0u);
  EXPECT_EQ(counts.failed, c.sent ? 0u : 1u);
}

// 2xx answers are sent on the first try; 500, 429 and no answer are tried 4 times before failing;
// 404 and 401 fail after 1 attempt with no retry.
INSTANTIATE_TEST_SUITE_P(Answers, WebhookSenderRetryTest,
                         ::testing::Values(RetryCase{200, true, 1}, RetryCase{204, true, 1},
                                           RetryCase{500, false, 4}, RetryCase{429, false, 4},
                                           RetryCase{0, false, 4},  // no answer
                                           RetryCase{404, false, 1}, RetryCase{401, false, 1}));

TEST(WebhookSenderTest, AFullQueueRefusesAndCountsTheDeliveryFailed) {
  // With capacity 0 the queue is full from the start: Post returns false, and the refusal still
  // comes back through the callback as "queue full" and is counted as failed.
  Fixture f(200, {.capacity = 0});
  EXPECT_FALSE(f.sender.Post(f.Make(1)));
  auto result = f.done.get_future();
  ASSERT_EQ(result.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(result.get().answer, "queue full");
  EXPECT_EQ(f.sender.Counts().at("webhook").failed, 1u);
}

}  // namespace
}  // namespace orefold::appcore
