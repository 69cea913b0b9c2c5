// Many clients at once, slow event readers, and stopping with connections open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/bridge_fixture.h"

namespace orefold::bridge {
namespace {

TEST_F(BridgeTest, ThousandCallsFromFiftyClientsAreAllAnswered) {
  std::atomic<int> answered{0};
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < 50; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; i < 20; ++i) {
          const int value = c * 100 + i;
          const auto answer = Call("Echo", "[" + std::to_string(value) + "]");
          if (answer.status == 200 && answer.JSON()["result"] == value) ++answered;
        }
      });
    }
  }
  EXPECT_EQ(answered.load(), 1000);
}

TEST_F(BridgeTest, ABlockedOperationDoesNotHoldUpOtherClients) {
  std::jthread waiting([this] { EXPECT_EQ(Call("Wait").JSON()["result"], "released"); });
  EXPECT_EQ(Call("Echo", "[7]").JSON()["result"], 7);
  Release();
}

TEST_F(BridgeTest, ASlowReaderIsDroppedWhileAnotherKeepsReceiving) {
  Start({.max_queued_events = 32});
  testing::EventClient slow(Port(), EventsTarget(), {});
  testing::EventClient reader(Port(), EventsTarget(), {});
  ASSERT_EQ(slow.Status(), 101);
  ASSERT_EQ(reader.Status(), 101);
  const nlohmann::ordered_json big = std::string(64 * 1024, 'x');
  constexpr int kEvents = 400;  // 25 MiB: far more than the slow one's socket buffers hold
  int received = 0;
  for (int i = 0; i < kEvents; ++i) {
    bridge_->Publish("log:entry", big);
    if (reader.Next()) ++received;
  }
  EXPECT_EQ(received, kEvents);
  // The slow one reads what was buffered for it, then finds the socket closed.
  int slow_received = 0;
  while (slow.Next()) ++slow_received;
  EXPECT_LT(slow_received, kEvents);
}

TEST_F(BridgeTest, StopReturnsWithConnectionsOpen) {
  testing::EventClient events(Port(), EventsTarget(), {});
  ASSERT_EQ(events.Status(), 101);
  boost::asio::io_context io;
  boost::beast::tcp_stream idle(io);
  idle.connect({boost::asio::ip::make_address("127.0.0.1"), Port()});
  bridge_->Stop();
  bridge_.reset();
  EXPECT_FALSE(events.Next());
  EXPECT_FALSE(bridge_);
}

TEST_F(BridgeTest, NoClientsMeansNoListeners) {
  EXPECT_FALSE(bridge_->HasClients());
  {
    testing::EventClient events(Port(), EventsTarget(), {});
    ASSERT_EQ(events.Status(), 101);
    bridge_->Publish("log:entry", nlohmann::ordered_json{{"message", "hello"}});
    EXPECT_TRUE(bridge_->HasClients());
    EXPECT_EQ((*events.Next())["payload"]["message"], "hello");
  }
  // The closed socket is noticed by the bridge's own reader; wait for it.
  for (int i = 0; i < 500 && bridge_->HasClients(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(bridge_->HasClients());
}

}  // namespace
}  // namespace orefold::bridge
