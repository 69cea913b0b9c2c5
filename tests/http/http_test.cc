// The http package's own behaviour, beyond what the node, update and miner
// tests see through it: the body cap, the sink, cancellation, the status-only
// exchange, the handle pool and the batch runner with a silent peer. The peers
// are tools/fakeaxeos devices on 127.0.0.2 and up.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "http/batch.h"
#include "http/client.h"
#include "support/fakeaxeos_process.h"

namespace orefold::http {
namespace {

using orefold::testing::FakeAxeosOptions;
using orefold::testing::FakeAxeosProcess;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Generous: only proves a call ends well before its peer would let it.
constexpr auto kCallBound = std::chrono::seconds(5);

// The devices for one test, or null (and the test marked failed) when fakeaxeos did not start.
std::unique_ptr<FakeAxeosProcess> StartDevices(const FakeAxeosOptions& options) {
  // A failed start marks the test failed but lets it continue. The caller's ASSERT_TRUE on the
  // returned null then ends the test.
  auto started = FakeAxeosProcess::Start(options);
  if (started) return std::move(*started);
  ADD_FAILURE() << started.error().Message();
  return nullptr;
}

// Every fake device shares one port and is told apart by its loopback address.
std::string InfoURL(const FakeAxeosProcess& devices, std::string_view ip) {
  return fmt::format("http://{}:{}/api/system/info", ip, devices.Port());
}

// Requests a stop after `delay` on its own thread.
class DelayedStop {
 public:
  // The thread starts from the member initialiser list, so source_, declared first, exists before
  // the lambda uses it. On destruction the jthread's own stop request never reaches this lambda,
  // so the destructor waits out the full delay before joining.
  explicit DelayedStop(std::chrono::milliseconds delay)
      : thread_([this, delay] {
          std::this_thread::sleep_for(delay);
          source_.request_stop();
        }) {}
  // The token shares state with source_, so the thread's request_stop reaches whatever call holds
  // the token.
  std::stop_token Token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::jthread thread_;
};

// The first request only measures the body. A cap equal to that size succeeds with the same bytes,
// which makes the cap inclusive. One byte less fails as kRead, keeps the 200 status in partial,
// and In("get x") prefixes the context to the message.
TEST(HTTPTest, BodyCapAllowsExactlyMaxBytes) {
  const auto devices = StartDevices({.count = 1});
  ASSERT_TRUE(devices);
  const Outcome whole = Perform({.url = InfoURL(*devices, "127.0.0.2")});
  ASSERT_TRUE(whole) << whole.error().error.Message();
  const std::size_t size = whole->body.size();
  ASSERT_GT(size, 1u);

  const Outcome exact = Perform({.url = InfoURL(*devices, "127.0.0.2"), .max_body_bytes = size});
  ASSERT_TRUE(exact) << exact.error().error.Message();
  EXPECT_EQ(exact->body, whole->body);

  const Outcome over = Perform({.url = InfoURL(*devices, "127.0.0.2"), .max_body_bytes = size - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, Failure::Kind::kRead);
  EXPECT_EQ(over.error().partial.status, 200);
  EXPECT_EQ(over.error().In("get x").Message(),
            fmt::format("get x: body larger than {} bytes", size - 1));
}

TEST(HTTPTest, SinkGetsNoMoreThanTheCapOfAFlood) {
  // The device sends 1 MiB and the sink sees at most 10000 bytes of it. The cap counts streamed
  // bytes, and nothing is kept in partial.body because the sink took the data.
  const auto devices = StartDevices({.devices = {{"127.0.0.2", "huge"}}, .huge_bytes = 1 << 20});
  ASSERT_TRUE(devices);
  std::size_t streamed = 0;
  const Outcome outcome = Perform({.url = InfoURL(*devices, "127.0.0.2"),
                                   .max_body_bytes = 10000,
                                   .sink = [&](std::string_view piece) {
                                     streamed += piece.size();
                                     return true;
                                   }});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().error.Message(), "body larger than 10000 bytes");
  EXPECT_LE(streamed, 10000u);
  EXPECT_TRUE(outcome.error().partial.body.empty()) << "a sink's body is not kept as well";
}

// A sink that returns false ends the transfer, and this is reported as a read failure.
TEST(HTTPTest, SinkRefusalEndsTheExchange) {
  const auto devices = StartDevices({.count = 1});
  ASSERT_TRUE(devices);
  const Outcome outcome = Perform(
      {.url = InfoURL(*devices, "127.0.0.2"), .sink = [](std::string_view) { return false; }});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Failure::Kind::kRead);
  EXPECT_EQ(outcome.error().error.Message(), "could not store the body");
}

// With only_ok_body, a 404 page neither reaches the sink nor counts toward the 1-byte cap. The
// exchange succeeds with just the status and its text. The sink lambda returns the result of the
// assignment, which is true.
TEST(HTTPTest, OnlyOkBodyDropsAnErrorPageUncounted) {
  const auto devices = StartDevices({.devices = {{"127.0.0.2", "not_found"}}});
  ASSERT_TRUE(devices);
  bool sink_called = false;
  const Outcome outcome = Perform({.url = InfoURL(*devices, "127.0.0.2"),
                                   .max_body_bytes = 1,  // the 404 page is longer
                                   .http1_only = true,
                                   .only_ok_body = true,
                                   .sink = [&](std::string_view) { return sink_called = true; }});
  ASSERT_TRUE(outcome) << outcome.error().error.Message();
  EXPECT_EQ(outcome->status, 404);
  EXPECT_EQ(outcome->status_text, "404 Not Found");
  EXPECT_FALSE(sink_called);
}

// The device holds back its status line for 30 s, and the stop arrives after 200 ms. The call must
// fail as kCancelled well inside the 5 s bound.
TEST(HTTPTest, StopCancelsAWaitForTheStatusLine) {
  const auto devices = StartDevices({.devices = {{"127.0.0.2", "slow"}}, .slow_seconds = 30});
  ASSERT_TRUE(devices);
  DelayedStop stop(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  const Outcome outcome = Perform({.url = InfoURL(*devices, "127.0.0.2"), .stop = stop.Token()});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Failure::Kind::kCancelled);
  EXPECT_EQ(outcome.error().In("get x").Message(), "get x: cancelled");
  EXPECT_LT(Clock::now() - start, kCallBound);
}

// The body never ends. A partial status of 200 shows the headers had arrived, so cancellation also
// works in the middle of a body, and it works through a HandlePool.
TEST(HTTPTest, StopCancelsABodyThatNeverEnds) {
  const auto devices = StartDevices({.devices = {{"127.0.0.2", "endless"}}});
  ASSERT_TRUE(devices);
  DelayedStop stop(std::chrono::milliseconds(300));
  HandlePool pool;
  const auto start = Clock::now();
  const Outcome outcome =
      pool.Perform({.url = InfoURL(*devices, "127.0.0.2"), .stop = stop.Token()});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Failure::Kind::kCancelled);
  EXPECT_EQ(outcome.error().partial.status, 200);
  EXPECT_LT(Clock::now() - start, kCallBound);
}

// Without read_body the exchange ends at the first body byte. Against an endless body, it would
// otherwise run until the 20 s timeout.
TEST(HTTPTest, StatusOnlyExchangeEndsAtTheFirstBodyByte) {
  const auto devices = StartDevices({.devices = {{"127.0.0.2", "endless"}}});
  ASSERT_TRUE(devices);
  const auto start = Clock::now();
  const Outcome outcome = Perform({.url = InfoURL(*devices, "127.0.0.2"),
                                   .timeout = std::chrono::seconds(20),
                                   .read_body = false});
  ASSERT_TRUE(outcome) << outcome.error().error.Message();
  EXPECT_EQ(outcome->status, 200);
  EXPECT_TRUE(outcome->body.empty());
  EXPECT_LT(Clock::now() - start, kCallBound);
}

// max_idle 1 makes the GET reuse the PATCH's handle. The GET must send a plain GET and read its
// body: the device records exactly one patch, and the GET's JSON shows the patched port.
TEST(HTTPTest, PooledHandleForgetsThePreviousRequest) {
  const auto devices = StartDevices({.count = 1});
  ASSERT_TRUE(devices);
  HandlePool pool({.max_idle = 1});
  const Outcome patch =
      pool.Perform({.method = "PATCH",
                    .url = fmt::format("http://127.0.0.2:{}/api/system", devices->Port()),
                    .headers = {"Content-Type: application/json"},
                    .body = R"({"stratumPort":4444})",
                    .read_body = false});
  ASSERT_TRUE(patch) << patch.error().error.Message();
  EXPECT_EQ(patch->status, 200);
  // The same handle again: a GET with its body read, not a PATCH cut short.
  const Outcome get = pool.Perform({.url = InfoURL(*devices, "127.0.0.2")});
  ASSERT_TRUE(get) << get.error().error.Message();
  EXPECT_EQ(nlohmann::json::parse(get->body, nullptr, false)["stratumPort"], 4444);
  auto record = devices->Record();
  ASSERT_TRUE(record) << record.error().Message();
  EXPECT_EQ((*record)["patches"].size(), 1u);
}

TEST(HTTPTest, BatchFinishesPastASilentPeer) {
  const auto devices = StartDevices(
      {.devices = {{"127.0.0.2", "slow"}, {"127.0.0.3"}, {"127.0.0.4"}}, .slow_seconds = 30});
  ASSERT_TRUE(devices);
  std::vector<Request> requests;
  for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.9"}) {
    requests.push_back({.url = InfoURL(*devices, ip), .timeout = std::chrono::milliseconds(800)});
  }
  std::vector<std::size_t> order;
  std::vector<Outcome> outcomes(requests.size());
  const auto start = Clock::now();
  // The callback gets each request's position in the input, so outcomes are stored by index
  // whatever order they finish in.
  RunBatch(requests, 4, [&](std::size_t index, Outcome outcome) {
    order.push_back(index);
    outcomes[index] = std::move(outcome);
  });
  EXPECT_LT(Clock::now() - start, kCallBound);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), 0u) << "the silent peer finishes last, at its time-out";
  ASSERT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].error().kind, Failure::Kind::kTransport);
  EXPECT_THAT(outcomes[0].error().error.Message(), HasSubstr("timed out"));
  for (std::size_t i : {1u, 2u}) {
    ASSERT_TRUE(outcomes[i]) << outcomes[i].error().error.Message();
    EXPECT_EQ(outcomes[i]->status, 200);
    EXPECT_GT(outcomes[i]->first_byte.count(), 0);
  }
  ASSERT_FALSE(outcomes[3]);  // nothing listens
  EXPECT_EQ(outcomes[3].error().kind, Failure::Kind::kTransport);
}

// A parallelism of 0 runs requests one at a time. They finish in input order, and the devices saw
// at most one request in flight.
TEST(HTTPTest, BatchWithNoRoomRunsOneAtATime) {
  const auto devices = StartDevices({.count = 3});
  ASSERT_TRUE(devices);
  std::vector<Request> requests;
  for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    requests.push_back({.url = InfoURL(*devices, ip)});
  }
  std::vector<std::size_t> order;
  RunBatch(requests, 0, [&](std::size_t index, Outcome outcome) {
    EXPECT_TRUE(outcome) << outcome.error().error.Message();
    order.push_back(index);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  auto record = devices->Record();
  ASSERT_TRUE(record) << record.error().Message();
  EXPECT_EQ((*record)["inFlightPeak"], 1);
}

// Limiting protocols to "http" makes an https URL fail as kTransport with an unsupported-scheme
// message.
TEST(HTTPProtocolTest, AnUnlistedSchemeIsRefusedBeforeConnecting) {
  const Outcome outcome = Perform({.url = "https://127.0.0.1:9/", .protocols = "http"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Failure::Kind::kTransport);
  EXPECT_THAT(outcome.error().error.Message(), HasSubstr("\"https\" not supported"));
}

}  // namespace
}  // namespace orefold::http
