// The ZeroMQ subscriber against fakenode's hashblock publisher.
#include "node/zmq_subscriber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "node/node_test_util.h"
#include "support/fakenode_process.h"

namespace orefold::node {
namespace {

using namespace std::chrono_literals;
using orefold::testing::FakeNodeProcess;

class ZMQSubscriberTest : public ::testing::Test {
 protected:
  // Each test gets its own fake node process; a failed start aborts the test before node_ is used.
  void SetUp() override {
    auto started = FakeNodeProcess::Start({.txcount = 1});
    ASSERT_TRUE(started) << started.error().Message();
    node_ = std::move(*started);
  }

  // Both callbacks take mutex_, as do the tests' reads, so hashes_ and errors_ are never read
  // while being written.
  void Wire(ZMQSubscriber& subscriber) {
    subscriber.SetOnNewHash([this](const std::string& hash) {
      std::lock_guard lock(mutex_);
      hashes_.push_back(hash);
    });
    subscriber.SetOnError([this](const Error& e) {
      std::lock_guard lock(mutex_);
      errors_.push_back(e.Message());
    });
  }

  bool Received(const std::string& hash) {
    std::lock_guard lock(mutex_);
    return std::find(hashes_.begin(), hashes_.end(), hash) != hashes_.end();
  }

  // Mines until a new block's hash arrives: a SUB socket that just connected
  // may miss the first messages while its subscription travels.
  bool MineUntilNotified() {
    return testing::WaitFor([&] {
      auto mined = node_->Generate(1);
      // Each round mines one block and waits up to 300 ms for its hash. The outer WaitFor repeats
      // with new blocks until its 10 s default, so messages lost while subscribing only cost extra
      // blocks.
      return mined && testing::WaitFor([&] { return Received(mined->front()); }, 300ms);
    });
  }

  std::unique_ptr<FakeNodeProcess> node_;
  std::mutex mutex_;
  std::vector<std::string> hashes_;
  std::vector<std::string> errors_;
};

TEST_F(ZMQSubscriberTest, NewBlockHashArrivesAsTheNodePrintsIt) {
  ZMQSubscriber subscriber(node_->ZMQEndpoint());
  Wire(subscriber);
  subscriber.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return subscriber.IsConnected(); }));
  ASSERT_TRUE(MineUntilNotified());
  // The notified hash must equal the node's own best-block hash text, so its hex order matches the
  // node's.
  EXPECT_TRUE(Received(node_->BestBlockHash().value()));
  subscriber.Stop();
  EXPECT_FALSE(subscriber.IsConnected());
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ZMQSubscriberTest, SurvivesAPublisherRestart) {
  ZMQSubscriber subscriber(node_->ZMQEndpoint());
  Wire(subscriber);
  subscriber.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return subscriber.IsConnected(); }));
  ASSERT_TRUE(node_->RestartZMQ(500));
  // The subscriber must first notice the restart as a disconnect, then reconnect without help, and
  // still receive a block mined afterwards.
  ASSERT_TRUE(testing::WaitFor([&] { return !subscriber.IsConnected(); }));
  ASSERT_TRUE(testing::WaitFor([&] { return subscriber.IsConnected(); }));
  EXPECT_TRUE(MineUntilNotified());
}

TEST_F(ZMQSubscriberTest, BadEndpointIsReportedAndStopIsPromptDuringThePause) {
  ZMQSubscriber subscriber("tcp://not an endpoint");
  Wire(subscriber);
  subscriber.Start();
  ASSERT_TRUE(testing::WaitFor([&] {
    std::lock_guard lock(mutex_);
    return !errors_.empty();
  }));
  auto started = std::chrono::steady_clock::now();
  subscriber.Stop();
  // Stop must return within 1 s even though the subscriber is pausing before its 5 s reconnect, so
  // the pause has to be interruptible.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  std::lock_guard lock(mutex_);
  EXPECT_THAT(errors_[0], ::testing::StartsWith("zmq: dial tcp://not an endpoint: "));
  // The error names the failing endpoint and announces the retry delay.
  EXPECT_THAT(errors_[0], ::testing::EndsWith(" — reconnecting in 5s"));
}

TEST_F(ZMQSubscriberTest, StopWhileWaitingForMessagesReportsNothing) {
  ZMQSubscriber subscriber(node_->ZMQEndpoint());
  Wire(subscriber);
  subscriber.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return subscriber.IsConnected(); }));
  auto started = std::chrono::steady_clock::now();
  subscriber.Stop();
  // Stop must also interrupt a wait for messages, and report no error for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace orefold::node
