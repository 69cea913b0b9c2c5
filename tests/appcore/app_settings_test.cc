// The settings page's configuration operations: what GetConfig shows, what
// UpdateConfig keeps, and that a refused or unsaved update changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appcore/secrets.h"
#include "appcore/settings_app_fixture.h"

namespace orefold::appcore::testing {
namespace {

using JSON = nlohmann::ordered_json;

// Exercises the App's settings operations through SettingsAppTest: Start loads a config,
// UpdateConfig merges partial JSON, and SavedText and Live show the file and the live settings.
// kSoloConfig gives every masked field a distinct secret, so the tests can prove that GetConfig
// shows kMaskedSecret in its place and that sending the masked form back keeps the stored values.
// Refused updates, run as RefusedUpdateTest parameters, and a save whose temporary file cannot be
// written must leave both the file and the live settings unchanged. The coin tests use a bare App
// to check address validation and the order of the coin list.
constexpr char kAddress[] = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";  // BIP173 vector

// Every secret contains the word "secret", so a single search of GetConfig's output can show that
// none of them leaks.
const nlohmann::json kSoloConfig = {
    {"node", {{"port", 1}, {"password", "node-secret"}}},
    {"mining", {{"payoutAddress", kAddress}}},
    {"app", {{"metricsToken", "metrics-secret"}}},
    {"proxy",
     {{"url", "127.0.0.1:1"},
      {"password", "pool-secret"},
      {"split",
       {{"enabled", false}, {"poolB", {{"url", "127.0.0.1:2"}, {"password", "b-secret"}}}}}}},
    {"miningMode", "solo"}};

using SettingsTest = SettingsAppTest;

TEST_F(SettingsTest, GetConfigMasksEveryPasswordAndSendingItBackKeepsThem) {
  Start(kSoloConfig);
  // Rewrites the file once in its saved form, so comparing against saved is not thrown off by how
  // Start first wrote it.
  ASSERT_TRUE(app_.UpdateConfig({app_.GetConfig()->json}));  // settle the file in the saved form
  const std::string saved = SavedText();

  const auto shown = app_.GetConfig();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->json["node"]["password"], kMaskedSecret);
  EXPECT_EQ(shown->json["proxy"]["password"], kMaskedSecret);
  EXPECT_EQ(shown->json["proxy"]["split"]["poolB"]["password"], kMaskedSecret);
  EXPECT_EQ(shown->json["app"]["metricsToken"], kMaskedSecret);
  EXPECT_EQ(shown->json.dump().find("secret"), std::string::npos);

  // Masked values sent back count as unchanged: the file text stays byte for byte the same and the
  // real secrets stay live.
  ASSERT_TRUE(app_.UpdateConfig({shown->json}));
  EXPECT_EQ(SavedText(), saved);
  EXPECT_EQ(Live().Node.Password, "node-secret");
  EXPECT_EQ(Live().Proxy.Split->PoolB.Password, "b-secret");
  EXPECT_EQ(Live().App.MetricsToken, "metrics-secret");
}

TEST_F(SettingsTest, UnsetPasswordShowsEmpty) {
  // An empty or never-set password is shown as "" rather than as the mask.
  Start({{"proxy", {{"password", ""}}}});
  EXPECT_EQ(app_.GetConfig()->json["node"]["password"], "");
  EXPECT_EQ(app_.GetConfig()->json["proxy"]["password"], "");
}

TEST_F(SettingsTest, UpdateWithSomeKeysKeepsTheOthers) {
  Start(kSoloConfig);
  // Only vardiff.startDiff and app.logLevel are sent; every other section must keep its value.
  ASSERT_TRUE(
      app_.UpdateConfig({JSON{{"vardiff", {{"startDiff", 500}}}, {"app", {{"logLevel", "debug"}}}}}));
  const config::Settings live = Live();
  EXPECT_EQ(live.Vardiff.StartDiff, 500);
  // MinDiff was not part of the update, so its value stays as it was.
  EXPECT_EQ(live.Vardiff.MinDiff, 0.001);
  EXPECT_EQ(live.Node.Password, "node-secret");
  EXPECT_EQ(live.Mining.PayoutAddress, kAddress);
  EXPECT_EQ(live.MiningMode, "solo");
  EXPECT_THAT(SavedText(), ::testing::HasSubstr("\"startDiff\": 500"));
  EXPECT_THAT(SavedText(), ::testing::HasSubstr("\"password\": \"node-secret\""));
}

// A fresh install is in proxy mode without a worker name: a card that saves
// its own section goes through, and the mining check returns with a mining change.
TEST_F(SettingsTest, IncompleteMiningSettingsRefuseOnlyAMiningChange) {
  Start(JSON{{"miningMode", "proxy"}, {"proxy", {{"url", "127.0.0.1:3333"}}}});
  // Only the notify section changes, so the missing worker name does not block it.
  ASSERT_TRUE(app_.UpdateConfig({JSON{{"notify", {{"hashrateDropPct", 40}}}}}));
  EXPECT_EQ(Live().Notify.HashrateDropPct, 40);

  // 200 is outside the 0 to 99 range, so the card's own validation refuses it.
  const auto refused = app_.UpdateConfig({JSON{{"notify", {{"hashrateDropPct", 200}}}}});
  ASSERT_FALSE(refused) << "the card's own rules still hold";
  EXPECT_EQ(refused.error().Message(), "hash-rate drop percentage must be between 0 (off) and 99");

  // A proxy change brings the mining check back; it fails on the missing worker name, and the live
  // URL stays at port 3333.
  const auto mining = app_.UpdateConfig({JSON{{"proxy", {{"url", "127.0.0.1:3334"}}}}});
  ASSERT_FALSE(mining);
  EXPECT_EQ(mining.error().Message(), "proxy mode requires a worker name");
  EXPECT_EQ(Live().Proxy.URL, "127.0.0.1:3333");
}

// `expected`: the error.
class RefusedUpdateTest : public SettingsAppTest,
                          public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(RefusedUpdateTest, LeavesFileAndLiveConfigurationAsTheyWere) {
  Start(kSoloConfig);
  const std::string before = SavedText();
  const config::Settings live = Live();

  // The update comes from the test parameter; every field the test compares afterwards must match
  // its value from before.
  const auto updated = app_.UpdateConfig({GetParam().update});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Message(), GetParam().expected);
  EXPECT_EQ(SavedText(), before);
  EXPECT_EQ(Live().Mining.PayoutAddress, live.Mining.PayoutAddress);
  EXPECT_EQ(Live().Stratum.Port, live.Stratum.Port);
  EXPECT_EQ(Live().Vardiff.StartDiff, live.Vardiff.StartDiff);
}

// InvalidPortAmongValidChanges shows that one bad field refuses the whole update, valid startDiff
// included; WrongType fails while decoding, before validation runs.
INSTANTIATE_TEST_SUITE_P(
    Updates, RefusedUpdateTest,
    ::testing::Values(
        UpdateCase{"InvalidPayoutAddress",
                   {{"mining", {{"payoutAddress", "1NotAnAddress111"}}}},
                   "invalid Bitcoin address format: 1NotAnAddress111"},
        UpdateCase{"InvalidPortAmongValidChanges",
                   {{"vardiff", {{"startDiff", 5}}}, {"stratum", {{"port", 70000}}}},
                   "invalid stratum port: 70000"},
        UpdateCase{"WrongType",
                   {{"stratum", {{"port", "10333"}}}},
                   "decode config: stratum.port: expected an integer in range, got \"10333\""}),
    UpdateCaseName);

// A directory where the temporary file belongs makes the save fail even for root.
TEST_F(SettingsTest, FailedSaveRestoresTheLiveConfiguration) {
  Start(kSoloConfig);
  // A directory at the config path plus ".tmp" blocks writing the temporary file.
  std::filesystem::path tmp = ConfigPath();
  tmp += ".tmp";
  std::filesystem::create_directories(tmp);

  const auto updated = app_.UpdateConfig({JSON{{"vardiff", {{"startDiff", 5}}}}});
  ASSERT_FALSE(updated);
  EXPECT_THAT(updated.error().Message(), ::testing::StartsWith("write config tmp: "));
  // kSoloConfig sets no vardiff, so 1000 is the value that was live before the update.
  EXPECT_EQ(Live().Vardiff.StartDiff, 1000) << "the unsaved value must not stay live";
}

TEST(CoinOpsTest, ValidateAddressChecksOnlyPlausibleText) {
  App app(std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>());
  // An empty coin is reported as a BTC address, together with its address type.
  EXPECT_EQ(
      JSON(app.ValidateAddress(kAddress, "")),
      (JSON{{"address", kAddress}, {"valid", true}, {"type", "P2WPKH (SegWit)"}, {"coin", "BTC"}}));
  // The same address checked as "ltc" is invalid, and an invalid result carries only the address
  // and valid=false.
  EXPECT_EQ(JSON(app.ValidateAddress(kAddress, "ltc")), (JSON{{"address", kAddress}, {"valid", false}}));
  // A truncated bech32 string is invalid even though its prefix looks right.
  EXPECT_EQ(JSON(app.ValidateAddress("bc1qw508d", "btc")),
            (JSON{{"address", "bc1qw508d"}, {"valid", false}}));
}

TEST(CoinOpsTest, CoinListInSelectionOrder) {
  App app(std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>());
  const JSON list = JSON(app.GetCoinList());
  std::vector<std::string> ids;
  // The ids are collected in the order the list returns them, which is the order checked below.
  for (const auto& coin : list) ids.push_back(coin["id"]);
  EXPECT_THAT(
      ids, ::testing::ElementsAre("btc", "bch", "dgb", "bc2", "btcs", "xec", "ltc", "bch2", "fix"));
  EXPECT_EQ(list[0], (JSON{{"id", "btc"},
                           {"name", "Bitcoin"},
                           {"symbol", "BTC"},
                           {"defaultRPCPort", 8332},
                           {"defaultRPCUser", "bitcoin"},
                           {"segwit", true}}));
}

}  // namespace
}  // namespace orefold::appcore::testing
