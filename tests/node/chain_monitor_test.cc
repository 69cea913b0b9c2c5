// The chain monitor polling fakenode over loopback.
#include "node/chain_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "node/client.h"
#include "node/node_test_util.h"
#include "support/fakenode_process.h"
#include "support/mock_node_rpc.h"

namespace orefold::node {
namespace {

using namespace std::chrono_literals;
using orefold::testing::FakeNodeProcess;
using ::testing::StartsWith;

// Collects what the monitor reports, from its thread.
class Recorder {
 public:
  // Every test wires the recorder before Start, so the first report is captured. Each callback
  // appends under mutex_ because the monitor calls it from its own thread.
  void Wire(ChainMonitor& monitor) {
    monitor.SetOnNewBlock([this](chain::BlockTemplate t) { Add(new_blocks_, std::move(t)); });
    monitor.SetOnTemplateRefresh([this](chain::BlockTemplate t) { Add(refreshes_, std::move(t)); });
    monitor.SetOnError([this](const Error& e) {
      std::lock_guard lock(mutex_);
      errors_.push_back(e.Message());
    });
  }
  // These return copies taken under the lock, so WaitFor can poll them while the monitor keeps
  // appending.
  std::vector<chain::BlockTemplate> NewBlocks() { return Copy(new_blocks_); }
  std::vector<chain::BlockTemplate> Refreshes() { return Copy(refreshes_); }
  std::vector<std::string> Errors() { return Copy(errors_); }

 private:
  void Add(std::vector<chain::BlockTemplate>& list, chain::BlockTemplate t) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(t));
  }
  template <class T>
  std::vector<T> Copy(const std::vector<T>& list) {
    std::lock_guard lock(mutex_);
    return list;
  }

  std::mutex mutex_;
  std::vector<chain::BlockTemplate> new_blocks_;
  std::vector<chain::BlockTemplate> refreshes_;
  std::vector<std::string> errors_;
};

class ChainMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node starts with five transactions, which the refresh test counts on (5 + 3 = 8), and
    // with ZMQ disabled.
    auto started = FakeNodeProcess::Start({.txcount = 5, .zmq = false});
    ASSERT_TRUE(started) << started.error().Message();
    node_ = std::move(*started);
  }

  // One attempt per call, so a failing node reaches the error callback on the first poll.
  std::shared_ptr<Client> MakeClient(int port, std::chrono::milliseconds timeout = 5s) {
    return std::make_shared<Client>(ClientOptions{
        .port = port, .username = "user", .password = "pass", .timeout = timeout, .attempts = 1});
  }

  std::unique_ptr<FakeNodeProcess> node_;
  Recorder recorder_;
};

// Polls every 50 ms with the refresh interval at 0 ms, and no refresh callback is expected at all.
// The first template is for height 201, one above the node's tip.
TEST_F(ChainMonitorTest, InitialTemplateThenOneCallbackPerNewTip) {
  ChainMonitor monitor(MakeClient(node_->RPCPort()), 50ms, {"segwit"});
  monitor.SetRefreshInterval(0ms);
  recorder_.Wire(monitor);
  monitor.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return recorder_.NewBlocks().size() == 1; }));
  EXPECT_EQ(recorder_.NewBlocks()[0].height, 201);

  auto mined = node_->Generate(1);
  ASSERT_TRUE(mined);
  ASSERT_TRUE(testing::WaitFor([&] { return recorder_.NewBlocks().size() == 2; }));
  std::this_thread::sleep_for(300ms);  // several more polls of the same tip
  monitor.Stop();
  auto blocks = recorder_.NewBlocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].height, 202);
  // The second template builds on the block that Generate returned.
  EXPECT_EQ(blocks[1].previous_block_hash, mined->front());
  EXPECT_TRUE(recorder_.Refreshes().empty());
  EXPECT_TRUE(recorder_.Errors().empty());
}

// Tip polling every second but refreshes every 50 ms: the added transactions arrive through a
// refresh rather than as a new block, so exactly one new-block report is expected.
TEST_F(ChainMonitorTest, RefreshPicksUpNewTransactions) {
  ChainMonitor monitor(MakeClient(node_->RPCPort()), 1000ms, {"segwit"});
  monitor.SetRefreshInterval(50ms);
  recorder_.Wire(monitor);
  monitor.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return !recorder_.Refreshes().empty(); }));
  ASSERT_TRUE(node_->AddTransactions(3));
  ASSERT_TRUE(
      testing::WaitFor([&] { return recorder_.Refreshes().back().transactions.size() == 8; }));
  monitor.Stop();
  EXPECT_EQ(recorder_.NewBlocks().size(), 1u);
}

// A closed port fails every poll. The callback gets the client's message prefixed with the RPC
// name, and waiting for two errors shows that polling goes on after a failure.
TEST_F(ChainMonitorTest, FailuresGoToTheErrorCallback) {
  ChainMonitor monitor(MakeClient(testing::ClosedPort()), 50ms, {"segwit"});
  recorder_.Wire(monitor);
  monitor.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return recorder_.Errors().size() >= 2; }));
  monitor.Stop();
  EXPECT_THAT(recorder_.Errors()[0],
              StartsWith("getbestblockhash: RPC call getbestblockhash failed after 1 attempts: "));
  EXPECT_TRUE(recorder_.NewBlocks().empty());
}

// Polls keep running for 300 ms at 50 ms intervals, yet only one error is expected: the failed
// template is not fetched again while the tip is unchanged.
TEST_F(ChainMonitorTest, TemplateFailureIsReportedAndNotRetriedOnTheSameTip) {
  ChainMonitor monitor(MakeClient(node_->RPCPort()), 50ms, {});  // no segwit rule: RPC error
  monitor.SetRefreshInterval(0ms);
  recorder_.Wire(monitor);
  monitor.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return !recorder_.Errors().empty(); }));
  std::this_thread::sleep_for(300ms);
  monitor.Stop();
  ASSERT_EQ(recorder_.Errors().size(), 1u);
  EXPECT_THAT(recorder_.Errors()[0], StartsWith("getblocktemplate: RPC error -8: "));
}

// The first request hangs inside a 30 s time-out; Stop must still return within 2 s, and the
// cancellation must not be reported as an error.
TEST_F(ChainMonitorTest, StopIsPromptDuringAHangingRequest) {
  ChainMonitor monitor(MakeClient(node_->RPCPort(), 30s), 50ms, {"segwit"});
  recorder_.Wire(monitor);
  ASSERT_TRUE(node_->FailNext(1, "hang"));
  monitor.Start();
  std::this_thread::sleep_for(200ms);
  auto started = std::chrono::steady_clock::now();
  monitor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(recorder_.Errors().empty());
}

// The tip changes from aa to bb on the third poll, yet with no OnNewBlock callback set,
// GetBlockTemplate must never be called. polls is atomic because the mock runs on the monitor
// thread.
TEST(ChainMonitorMockTest, WithoutOnNewBlockNoTemplateIsFetched) {
  auto rpc = std::make_shared<::testing::NiceMock<orefold::testing::MockNodeRPC>>();
  std::atomic<int> polls{0};
  EXPECT_CALL(*rpc, GetBestBlockHash).WillRepeatedly([&](std::stop_token) {
    ++polls;
    return Result<std::string>(polls < 3 ? "aa" : "bb");
  });
  EXPECT_CALL(*rpc, GetBlockTemplate).Times(0);
  ChainMonitor monitor(rpc, 10ms, {"segwit"});
  monitor.SetRefreshInterval(0ms);
  monitor.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return polls >= 5; }));
  monitor.Stop();
}

// A zero poll interval is replaced by 500 ms; a null RPC is enough because the monitor is never
// started.
TEST(ChainMonitorConfigTest, ZeroPollIntervalBecomesHalfASecond) {
  ChainMonitor monitor(nullptr, 0ms, {});
  EXPECT_EQ(monitor.PollInterval(), 500ms);
}

}  // namespace
}  // namespace orefold::node
