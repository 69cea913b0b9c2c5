// One client's backlog: order, thinning of share events, overflow.
#include "bridge/event_queue.h"

#include <gtest/gtest.h>

namespace orefold::bridge {
namespace {

using Clock = EventQueue::Clock;
using std::chrono::milliseconds;

// Take moves every message that is due at now into the vector. Each message dereferences to its
// envelope text, which is parsed back to JSON here.
std::vector<nlohmann::json> Drain(EventQueue& queue, Clock::time_point now) {
  std::vector<Message> messages;
  queue.Take(now, messages);
  std::vector<nlohmann::json> events;
  for (const auto& m : messages) events.push_back(nlohmann::json::parse(*m));
  return events;
}

EventPtr Share(int n) { return MakeEvent("stratum:share-accepted", nlohmann::ordered_json{{"n", n}}); }

// With default options, 501 queued events neither overflow nor get thinned. An event without a
// payload is sent with payload null.
TEST(EventQueueTest, OrdinaryEventsAllArriveInOrder) {
  EventQueue queue({});
  const auto now = Clock::now();
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(queue.Push(MakeEvent("log:entry", nlohmann::ordered_json{{"i", i}}), now));
  }
  ASSERT_TRUE(queue.Push(MakeEvent("app:minimized-to-background", std::nullopt), now));
  const auto events = Drain(queue, now);
  ASSERT_EQ(events.size(), 501u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(events[i]["payload"]["i"], i);
  EXPECT_EQ(events[500], nlohmann::json({{"name", "app:minimized-to-background"}, {"payload", nullptr}}));
}

// A hundred accepted shares and one rejected share arrive at the same instant. The first of each
// kind leaves at once, and Take reports the next due time as start plus 50 ms. At 49 ms nothing is
// due. At 50 ms only share 100 is sent, with skipped 98, which counts shares 2 to 99. Nothing is
// left after that.
TEST(EventQueueTest, ShareBurstSendsFirstThenNewestWithTheCountLeftOut) {
  EventQueue queue({.max_messages = 16, .thin_interval = milliseconds(50)});
  const auto start = Clock::now();
  for (int n = 1; n <= 100; ++n) ASSERT_TRUE(queue.Push(Share(n), start));
  ASSERT_TRUE(queue.Push(MakeEvent("stratum:share-rejected", nlohmann::ordered_json{{"n", 0}}), start));

  std::vector<Message> first;
  EXPECT_EQ(queue.Take(start, first), start + milliseconds(50));
  ASSERT_EQ(first.size(), 2u);  // the first of each kind at once
  EXPECT_EQ(nlohmann::json::parse(*first[0])["payload"]["n"], 1);
  EXPECT_FALSE(nlohmann::json::parse(*first[0]).contains("skipped"));

  EXPECT_TRUE(Drain(queue, start + milliseconds(49)).empty());
  const auto held = Drain(queue, start + milliseconds(50));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["payload"]["n"], 100);
  EXPECT_EQ(held[0]["skipped"], 98);
  EXPECT_TRUE(Drain(queue, start + milliseconds(500)).empty());
}

// With a limit of three messages, the fourth push fails and the backlog is dropped. Every later
// push also fails.
TEST(EventQueueTest, OverflowClosesTheQueueForGood) {
  EventQueue queue({.max_messages = 3});
  const auto now = Clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.Push(MakeEvent("log:entry", std::nullopt), now));
  EXPECT_FALSE(queue.Push(MakeEvent("log:entry", std::nullopt), now));
  EXPECT_TRUE(Drain(queue, now).empty());
  EXPECT_FALSE(queue.Push(MakeEvent("log:entry", std::nullopt), now));
}

TEST(EventQueueTest, TextThatIsNotUtf8IsReplacedNotThrown) {
  // A worker name is whatever bytes a miner sent.
  const auto event = MakeEvent("stratum:miner-connected", nlohmann::ordered_json{{"worker", "rig\xff"}});
  // The invalid 0xff byte becomes U+FFFD, the replacement character, encoded as EF BF BD in UTF-8.
  EXPECT_EQ(nlohmann::json::parse(*event->envelope)["payload"]["worker"], "rig\xef\xbf\xbd");
}

}  // namespace
}  // namespace orefold::bridge
