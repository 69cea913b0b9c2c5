// Saved settings reaching a running solo server fed by fakenode: a new payout
// address goes into the next job only when the server may use it, and a new
// coin stops mining.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appcore/settings_app_fixture.h"
#include "node/node_test_util.h"
#include "stratum/miner_client.h"
#include "support/fakenode_process.h"

namespace orefold::appcore::testing {
namespace {

using orefold::testing::FakeNodeProcess;

// BIP173 vectors and their output scripts.
constexpr char kOldAddress[] = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
constexpr char kOldScript[] = "0014751e76e8199196d454941c45d1b3a323f1433bd6";
constexpr char kNewAddress[] = "bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3";
constexpr char kNewScript[] =
    "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262";

class SoloSettingsTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    auto started = FakeNodeProcess::Start({.zmq = false});
    ASSERT_TRUE(started) << started.error().Message();
    node_ = std::move(*started);
    stratum_port_ = node::testing::ClosedPort();
    Start({{"node", {{"port", node_->RPCPort()}, {"username", "user"}, {"password", "pass"}}},
           {"stratum", {{"port", stratum_port_}}},
           {"mining", {{"payoutAddress", kOldAddress}}},
           {"miningMode", "solo"}});
    const auto started_mining = app_.StartStratum();
    ASSERT_TRUE(started_mining) << started_mining.error().Message();
  }

  // The coinbase's second half of the next job the miner is sent.
  static std::string NextCoinbase2(stratum::testing::MinerClient& miner) {
    const auto notify = miner.NextNotification("mining.notify");
    return notify.is_null() ? "" : notify[3].get<std::string>();
  }

  std::unique_ptr<FakeNodeProcess> node_;
  int stratum_port_ = 0;
};

// `expected`: the output script the next job pays.
class PayoutUpdateTest : public SoloSettingsTest,
                         public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(PayoutUpdateTest, NextJobPaysTheAddressTheServerMayUse) {
  stratum::testing::MinerClient miner(static_cast<std::uint16_t>(stratum_port_));
  ASSERT_TRUE(miner.Connected());
  miner.Subscribe();
  miner.Authorize("rig1");
  EXPECT_THAT(NextCoinbase2(miner), ::testing::HasSubstr(kOldScript));

  ASSERT_TRUE(app_.UpdateConfig({GetParam().update}));
  ASSERT_TRUE(node_->Generate(1));
  EXPECT_THAT(NextCoinbase2(miner), ::testing::HasSubstr(GetParam().expected));
  EXPECT_TRUE(app_.IsStratumRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Updates, PayoutUpdateTest,
    ::testing::Values(
        UpdateCase{"NewAddress", {{"mining", {{"payoutAddress", kNewAddress}}}}, kNewScript},
        // An empty address would leave the server unable to build any job.
        UpdateCase{"EmptyAddress", {{"mining", {{"payoutAddress", ""}}}}, kOldScript},
        // Proxy settings are not checked for an address; the solo server
        // keeps running until the next start and must keep paying.
        UpdateCase{"SavedModeProxy",
                   {{"miningMode", "proxy"},
                    {"proxy", {{"url", "127.0.0.1:1"}, {"workerName", "w"}}},
                    {"mining", {{"payoutAddress", "not-an-address"}}}},
                   kOldScript}),
    UpdateCaseName);

TEST_F(SoloSettingsTest, StartingMiningFetchesTheNetworkFigures) {
  // Well before the statistics loop's first refresh, 30 s after start-up.
  const auto known = [&] { return app_.GetDashboardStats().network_difficulty > 0; };
  ASSERT_TRUE(node::testing::WaitFor(known, std::chrono::seconds(8)));
}

TEST_F(SoloSettingsTest, CoinChangeStopsMining) {
  ASSERT_TRUE(app_.UpdateConfig({nlohmann::ordered_json{{"mining", {{"coin", "ltc"}, {"payoutAddress", ""}}}}}));
  EXPECT_FALSE(app_.IsStratumRunning());
  EXPECT_TRUE(Logged("coin changed to ltc, stopping stratum server for restart"));
}

}  // namespace
}  // namespace orefold::appcore::testing
