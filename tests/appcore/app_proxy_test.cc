// The proxy modes through the App against tools/fakepool: the active pool of
// the split switched by hand, and StopStratum closing every pool connection
// the mode opened.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "appcore/app_fixture.h"
#include "support/fakepool_process.h"
#include "stratum/miner_client.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;
using JSON = nlohmann::json;

// Checks manual switching of the split's active pool and that StopStratum closes every upstream
// connection in each proxy mode. SetUp starts two fakepool processes with difficulty 0 and sets
// the listen host to loopback. StartProxy writes a proxy-mode config pointed at pool A, merges in
// the test's own proxy keys, then calls OnStartup and StartStratum in that order. Connections asks
// a pool over its control channel how many connections it holds, and returns -1 when the query
// fails, so a failed query never matches an expected count. TearDown calls OnShutdown and clears
// the environment variable before the base teardown.
class AppProxyTest : public AppLifecycleTest {
 protected:
  void SetUp() override {
    AppLifecycleTest::SetUp();
    ::setenv("OREFOLD_LISTEN_HOST", "127.0.0.1", 1);
    for (auto& pool : pools_) {
      auto started = testing::FakePoolProcess::Start({.difficulty = 0});
      ASSERT_TRUE(started) << started.error().Message();
      pool = std::move(*started);
    }
  }
  void TearDown() override {
    app_.OnShutdown();
    ::unsetenv("OREFOLD_LISTEN_HOST");
    AppLifecycleTest::TearDown();
  }
  std::string PoolURL(int index) const {
    return fmt::format("127.0.0.1:{}", pools_[index]->Port());
  }
  // Starts mining in proxy mode with `proxy` merged over pool A and its worker.
  void StartProxy(JSON proxy = JSON::object()) {
    JSON settings = {{"miningMode", "proxy"}, {"stratum", {{"port", stratum_port_}}}};
    settings["proxy"] = {{"url", PoolURL(0)}, {"workerName", "acct.a"}, {"password", "x"}};
    // update merges at the top level of the proxy object: "split" or "passThrough" are added
    // beside url and workerName, while a key already present would be replaced.
    settings["proxy"].update(proxy);
    WriteConfig(settings.dump());
    app_.OnStartup();
    const auto started = app_.StartStratum();
    ASSERT_TRUE(started) << started.error().Message();
  }
  // Pool B is pools_[1]; with 70 % going to A, A stays the active pool until a switch.
  JSON SplitSection() const {
    return {{"split",
             {{"enabled", true},
              {"splitPercentA", 70},
              {"poolB", {{"url", PoolURL(1)}, {"workerName", "acct.b"}, {"password", "x"}}}}}};
  }
  int Connections(int index) const {
    auto stats = pools_[index]->Control({{"cmd", "stats"}});
    // -1 is never an expected count, so a failed stats query keeps Eventually polling instead of
    // passing.
    return stats ? (*stats)["connections"].get<int>() : -1;
  }
  // `open`: the connections each pool has while two miners are subscribed.
  void ExpectStopClosesPools(std::array<int, 2> open) {
    std::vector<std::unique_ptr<stratum::testing::MinerClient>> miners;
    for (int i = 0; i < 2; ++i) {
      // Each MinerClient opens its own connection to the App. The shared and split modes keep one
      // upstream per pool, {1,0} and {1,1}, while pass-through opens one per miner, {2,0}.
      miners.push_back(std::make_unique<stratum::testing::MinerClient>(stratum_port_));
      ASSERT_TRUE(stratum::testing::Succeeded(miners.back()->Subscribe()));
    }
    for (int pool = 0; pool < 2; ++pool) {
      // Upstream connections open in the background after subscribe, so each count is polled
      // rather than read once.
      EXPECT_TRUE(Eventually([&] { return Connections(pool) == open[pool]; })) << "pool " << pool;
    }
    ASSERT_TRUE(app_.StopStratum());
    for (int pool = 0; pool < 2; ++pool) {
      EXPECT_TRUE(Eventually([&] { return Connections(pool) == 0; })) << "pool " << pool;
    }
  }
  bool LogHas(const std::string& text) const {
    return LoggedMessage(app_, text);
  }

  std::array<std::unique_ptr<testing::FakePoolProcess>, 2> pools_;
  int stratum_port_ = FreePort();
};

TEST_F(AppProxyTest, SwitchActivePoolGoesOnlyToAKnownHealthyPool) {
  StartProxy(SplitSection());
  ASSERT_TRUE(app_.SwitchActivePool("B"));
  EXPECT_TRUE(Eventually([&] { return LogHas("manual switch -> B"); }));
  ASSERT_TRUE(app_.SwitchActivePool("A"));
  // Any pool name other than A or B is refused, and the name is quoted in the error.
  EXPECT_EQ(app_.SwitchActivePool("C").error().Message(), "unknown pool \"C\"");

  ASSERT_TRUE(pools_[1]->Control({{"cmd", "refuse"}, {"seconds", 30}}));
  // Pool B first refuses new connections for 30 s and then drops the current one, so it cannot
  // come back. Eventually retries until the App has marked B as down.
  ASSERT_TRUE(pools_[1]->Control({{"cmd", "drop"}}));
  EXPECT_TRUE(Eventually([&] {
    const auto switched = app_.SwitchActivePool("B");
    return !switched && switched.error().Message() == "cannot switch to pool B: it is down";
  }));
}

TEST_F(AppProxyTest, SwitchActivePoolNeedsTheSplit) {
  StartProxy();
  // Without a split section, switching is refused even to "A".
  EXPECT_EQ(app_.SwitchActivePool("A").error().Message(), "hashrate splitting is not active");
}

// Two miners subscribe; then StopStratum must leave no connection open at
// either pool.
TEST_F(AppProxyTest, StopStratumClosesThePoolConnectionInSharedMode) {
  StartProxy();
  ExpectStopClosesPools({1, 0});
}

TEST_F(AppProxyTest, StopStratumClosesBothPoolConnectionsInSplitMode) {
  StartProxy(SplitSection());
  ExpectStopClosesPools({1, 1});
}

TEST_F(AppProxyTest, StopStratumClosesEveryMinersPoolConnectionInPassThroughMode) {
  StartProxy({{"passThrough", true}});
  ExpectStopClosesPools({2, 0});
}

}  // namespace
}  // namespace orefold::appcore
