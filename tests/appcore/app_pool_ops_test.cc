// The App's pool operations against fakepool on loopback: a pool test with a
// client of its own, and the status and counters of the running proxy modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appcore/settings_app_fixture.h"
#include "modes/network_diff.h"
#include "node/node_test_util.h"
#include "support/fakepool_process.h"

namespace orefold::appcore::testing {
namespace {

using orefold::testing::FakePoolOptions;
using orefold::testing::FakePoolProcess;
using JSON = nlohmann::ordered_json;

// Drives the App's pool operations against fakepool processes on loopback and checks what the App
// reports. StartPool launches a pool with the given options; if the pool does not start, it
// records a test failure and returns null, so every caller asserts on the pointer before using it.
// The TestUpstreamConnection tests build a bare App with a fresh registry and stats aggregator.
// ProxyStatusTest instead loads settings, then starts the stratum server, and reads the running
// mode's upstream status and diagnostics. The pool's own stats, connections and connections_total,
// show whether the App closed what it opened.
std::unique_ptr<FakePoolProcess> StartPool(FakePoolOptions options) {
  auto started = FakePoolProcess::Start(std::move(options));
  EXPECT_TRUE(started) << started.error().Message();
  return started ? std::move(*started) : nullptr;
}

// items() on an ordered_json yields keys in insertion order, so ElementsAre on this list checks
// both which fields the App reported and the order it built them in.
std::vector<std::string> Keys(const JSON& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(TestUpstreamConnectionTest, ReportsWhatThePoolOffered) {
  auto pool = StartPool({.extranonce1 = "a1b2c3d4", .difficulty = 2});
  ASSERT_TRUE(pool);
  App app(std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>());

  // The test client authorizes worker "w" with an empty password; lastNBits and networkDiff can
  // only be filled once the client has received a job from the pool.
  const JSON result = app.Pools().TestUpstreamConnection(pool->Address(), "w", "");
  EXPECT_THAT(Keys(result),
              ::testing::ElementsAre("connected", "extranonce1", "extranonce2Size", "localEN2Size",
                                     "upstreamDiff", "lastNBits", "networkDiff"));
  EXPECT_EQ(result["connected"], true);
  EXPECT_EQ(result["extranonce1"], "a1b2c3d4");
  // extranonce2Size is not among the options passed to the pool, so this value comes from the pool
  // side rather than from the test.
  EXPECT_EQ(result["extranonce2Size"], 8);
  EXPECT_EQ(result["upstreamDiff"], 2.0);
  EXPECT_EQ(result["lastNBits"], "207fffff");
  // The expected value comes from the same nBits conversion the modes library applies, so the test
  // never hard-codes a difficulty number.
  EXPECT_EQ(result["networkDiff"], *modes::NetworkDiffFromNBits("207fffff"));
  // The pool learns of the close asynchronously, so WaitFor polls its connection count until it
  // drops to zero.
  EXPECT_TRUE(node::testing::WaitFor([&] { return pool->Stats()->at("connections") == 0; }))
      << "the test client is stopped once it has answered";
}

TEST(TestUpstreamConnectionTest, RefusedWorkerLeavesNoConnectionBehind) {
  auto pool = StartPool({.workers = {"good"}});
  ASSERT_TRUE(pool);
  App app(std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>());

  // Worker "bad" is not in the pool's workers list, so authorization is refused.
  const JSON result = app.Pools().TestUpstreamConnection(pool->Address(), "bad", "x");
  // A failed test reports only connected and error; none of the fields read from the pool appear.
  EXPECT_THAT(Keys(result), ::testing::ElementsAre("connected", "error"));
  EXPECT_EQ(result["connected"], false);
  EXPECT_THAT(result["error"].get<std::string>(), ::testing::StartsWith("authorize"));
  EXPECT_TRUE(node::testing::WaitFor([&] { return pool->Stats()->at("connections") == 0; }));
  // connections_total counts every connection the pool accepted, so 1 means the client did not
  // dial again after being refused.
  EXPECT_EQ(pool->Stats()->at("connections_total"), 1) << "no redial after the refusal";
}

class ProxyStatusTest : public SettingsAppTest {
 protected:
  // The diagnostics check runs between Start and StartStratum: settings alone report only
  // enabled=false until the stratum server exists.
  void StartProxy(const nlohmann::json& proxy) {
    Start({{"stratum", {{"port", node::testing::ClosedPort()}}},
           {"proxy", proxy},
           {"miningMode", "proxy"}});
    EXPECT_EQ(JSON(app_.Pools().GetProxyDiagnostics()), (JSON{{"enabled", false}})) << "no server yet";
    const auto started = app_.StartStratum();
    ASSERT_TRUE(started) << started.error().Message();
  }
  // upstreamDiff appears in diagnostics only once the pool connection has received a difficulty,
  // so the tests use it as the sign that the upstream is ready.
  bool PoolDiffIs(double difficulty) {
    return node::testing::WaitFor(
        [&] { return JSON(app_.Pools().GetProxyDiagnostics())["upstreamDiff"] == difficulty; });
  }
};

TEST_F(ProxyStatusTest, SinglePool) {
  auto pool = StartPool({.extranonce1 = "a1b2c3d4", .difficulty = 2});
  ASSERT_TRUE(pool);
  StartProxy({{"url", pool->Address()}, {"workerName", "w"}});
  ASSERT_TRUE(PoolDiffIs(2));

  // In single-pool mode the status carries the pool's extranonce1 and difficulty next to
  // connected, authorized and the mode.
  EXPECT_EQ(JSON(app_.Pools().GetUpstreamStatus()), (JSON{{"connected", true},
                                            {"authorized", true},
                                            {"extranonce1", "a1b2c3d4"},
                                            {"upstreamDiff", 2.0},
                                            {"mode", "proxy"}}));
  // All share counters are zero because no miner has connected; minerDiffs is an empty object
  // rather than absent.
  EXPECT_EQ(JSON(app_.Pools().GetProxyDiagnostics()), (JSON{{"enabled", true},
                                              {"sharesIn", 0},
                                              {"sharesFwd", 0},
                                              {"sharesAccepted", 0},
                                              {"sharesRejected", 0},
                                              {"sharesBelow", 0},
                                              {"sharesDupe", 0},
                                              {"upstreamDiff", 2.0},
                                              {"minerDiffs", JSON::object()}}));
  ASSERT_TRUE(app_.StopStratum());
  // After StopStratum only connected=false and the mode remain; the per-pool fields are gone.
  EXPECT_EQ(JSON(app_.Pools().GetUpstreamStatus()), (JSON{{"connected", false}, {"mode", "proxy"}}))
      << "the pool connection went with the mining service";
}

TEST_F(ProxyStatusTest, PassThroughCountsMiners) {
  auto pool = StartPool({});
  ASSERT_TRUE(pool);
  StartProxy({{"url", pool->Address()}, {"workerName", "w"}, {"passThrough", true}});
  // In pass-through the status reports minerCount in place of one pool's fields; with no miners,
  // connected is false and the count is 0.
  EXPECT_EQ(
      JSON(app_.Pools().GetUpstreamStatus()),
      (JSON{{"connected", false}, {"passThrough", true}, {"minerCount", 0}, {"mode", "proxy"}}));
}

TEST_F(ProxyStatusTest, SplitShowsBothPoolsAndTheLastSwitch) {
  auto pool_a = StartPool({.difficulty = 2});
  auto pool_b = StartPool({.difficulty = 3});
  ASSERT_TRUE(pool_a && pool_b);
  StartProxy({{"url", pool_a->Address()},
              {"workerName", "wa"},
              {"split",
               {{"enabled", true},
                {"poolB", {{"url", pool_b->Address()}, {"workerName", "wb"}}},
                {"splitPercentA", 60}}}});
  // Whichever pool's first job comes first carries the miners until the other has one too; with
  // both usable and no work measured yet, the 60 % pool takes them.
  ASSERT_TRUE(node::testing::WaitFor([&] {
    const JSON status = JSON(app_.Pools().GetUpstreamStatus());
    // Pool B's difficulty of 3 showing up proves B's connection is live, while activePool "A"
    // reflects the 60 % share.
    return status["poolB"]["upstreamDiff"] == 3.0 && status["activePool"] == "A";
  }));

  const JSON pool_status_b{
      {"connected", true}, {"authorized", true}, {"upstreamDiff", 3.0}, {"healthy", true}};
  const JSON status = JSON(app_.Pools().GetUpstreamStatus());
  // Split status puts split, activePool and splitPercentA after the common fields, followed by a
  // nested object for each pool.
  EXPECT_THAT(Keys(status), ::testing::ElementsAre("connected", "mode", "split", "activePool",
                                                   "splitPercentA", "poolA", "poolB"));
  EXPECT_EQ(status["activePool"], "A");
  EXPECT_EQ(status["splitPercentA"], 60);
  // Pool B's nested status has no extranonce1 because the pool was started without one, and it
  // adds a healthy flag.
  EXPECT_EQ(status["poolB"], pool_status_b);

  // lastSwitchAt is added to diagnostics only after a switch has happened.
  EXPECT_FALSE(JSON(app_.Pools().GetProxyDiagnostics()).contains("lastSwitchAt")) << "no switch yet";
  // A manual switch to B moves switchCount from 0 to 1, and lastSwitchAt then joins the keys
  // listed below.
  ASSERT_TRUE(app_.SwitchActivePool("B"));
  const JSON diagnostics = JSON(app_.Pools().GetProxyDiagnostics());
  EXPECT_THAT(
      Keys(diagnostics),
      ::testing::ElementsAre("enabled", "sharesIn", "sharesFwd", "sharesAccepted", "sharesRejected",
                             "sharesBelow", "sharesDupe", "upstreamDiff", "minerDiffs", "split",
                             "activePool", "splitPercentA", "sharesFwdA", "sharesFwdB",
                             "switchCount", "lastSwitchAt", "poolAHealthy", "poolBHealthy"));
  EXPECT_EQ(diagnostics["activePool"], "B");
  EXPECT_EQ(diagnostics["switchCount"], 1);
}

}  // namespace
}  // namespace orefold::appcore::testing
