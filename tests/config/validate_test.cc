// Validate: each rule with a settings change that breaks it, and the cases
// where the mode makes a field irrelevant.
#include "config/validate.h"

#include <gtest/gtest.h>

#include <string>

namespace orefold::config {
namespace {

// A Base58 address with version 0, accepted for the default coin as SoloValid shows.
constexpr char kBtcAddress[] = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
// A version 48 address, accepted only when the coin is ltc.
constexpr char kLtcAddress[] = "LM2WMpR1Rp6j3Sa59cMXMs1SPzj9eXpGc1";

// Defaults plus a payout address are enough for a valid solo setup.
Settings Solo() {
  Settings s;
  s.MiningMode = "solo";
  s.Mining.PayoutAddress = kBtcAddress;
  return s;
}

// Beyond the defaults, proxy mode needs a pool URL and a worker name.
Settings Proxy() {
  Settings s;
  s.MiningMode = "proxy";
  s.Proxy.URL = "stratum+tcp://127.0.0.1:3333";
  s.Proxy.WorkerName = "rig";
  return s;
}

// Builds on Proxy and turns on splitting with a complete Pool B at 50 percent.
Settings Split() {
  Settings s = Proxy();
  s.Proxy.Split.emplace();
  s.Proxy.Split->Enabled = true;
  s.Proxy.Split->PoolB.URL = "127.0.0.1:3334";
  s.Proxy.Split->PoolB.WorkerName = "b";
  s.Proxy.Split->SplitPercentA = 50;
  return s;
}

// name becomes the instance name, so it must contain only letters, digits and underscores.
struct Case {
  const char* name;
  Settings (*base)();
  // Captureless lambdas in kCases convert to this pointer type.
  void (*change)(Settings&);
  std::string want;  // empty: valid
};

// Leaves the base unchanged, so the case checks the base itself.
void Keep(Settings&) {}

// Several cases break two rules at once and expect only the first, which fixes the order in which
// Validate checks its rules.
const Case kCases[] = {
    {"SoloValid", Solo, Keep, ""},
    {"SoloEmptyPayoutIsValid", Solo, [](Settings& s) { s.Mining.PayoutAddress.clear(); }, ""},
    {"ProxyValid", Proxy, Keep, ""},
    {"SplitValid", Split, Keep, ""},
    {"StratumPortZero", Solo, [](Settings& s) { s.Stratum.Port = 0; }, "invalid stratum port: 0"},
    {"StratumPortTooHigh", Proxy, [](Settings& s) { s.Stratum.Port = 65536; },
     "invalid stratum port: 65536"},
    {"ProxyNoUrl", Proxy, [](Settings& s) { s.Proxy.URL.clear(); },
     "proxy mode requires a pool URL"},
    {"ProxyNoWorker", Proxy, [](Settings& s) { s.Proxy.WorkerName.clear(); },
     "proxy mode requires a worker name"},
    {"PassThroughNeedsNoWorker", Proxy,
     [](Settings& s) {
       // Pass-through mode removes the worker-name requirement.
       s.Proxy.WorkerName.clear();
       s.Proxy.PassThrough = true;
     },
     ""},
    {"SplitWithPassThrough", Split, [](Settings& s) { s.Proxy.PassThrough = true; },
     "hashrate splitting cannot be combined with pass-through mode"},
    {"SplitNoPoolBUrl", Split, [](Settings& s) { s.Proxy.Split->PoolB.URL.clear(); },
     "hashrate splitting requires a Pool B URL"},
    {"SplitNoPoolBWorker", Split, [](Settings& s) { s.Proxy.Split->PoolB.WorkerName.clear(); },
     "hashrate splitting requires a Pool B worker name"},
    {"SplitPercentZero", Split, [](Settings& s) { s.Proxy.Split->SplitPercentA = 0; },
     "split percentage must be between 1 and 99"},
    {"SplitPercentHundred", Split, [](Settings& s) { s.Proxy.Split->SplitPercentA = 100; },
     "split percentage must be between 1 and 99"},
    {"SplitDisabledIsNotChecked", Split,
     [](Settings& s) {
       // A disabled split is not checked, even with an empty Pool B.
       s.Proxy.Split->Enabled = false;
       s.Proxy.Split->PoolB = {};
     },
     ""},
    {"ProxyIgnoresNodeAndPayout", Proxy,
     [](Settings& s) {
       // Node and payout rules apply only in solo mode.
       s.Node.Port = 0;
       s.Mining.PayoutAddress = "nonsense";
     },
     ""},
    {"MetricsPortZero", Proxy, [](Settings& s) { s.App.MetricsPort = 0; },
     "invalid metrics port: 0"},
    {"MetricsPortTooHighWhileOff", Solo, [](Settings& s) { s.App.MetricsPort = 65536; },
     "invalid metrics port: 65536"},
    {"MetricsAddressNotIPv4", Proxy, [](Settings& s) { s.App.MetricsAddress = "localhost"; },
     "invalid metrics address (an IPv4 address): localhost"},
    {"MetricsOnEveryInterface", Proxy,
     [](Settings& s) {
       // Binding every interface is allowed; the address only has to be IPv4.
       s.App.MetricsEnabled = true;
       s.App.MetricsAddress = "0.0.0.0";
     },
     ""},
    {"SoloNodePort", Solo, [](Settings& s) { s.Node.Port = 70000; }, "invalid node port: 70000"},
    {"OtherModeWordIsSolo", Solo,
     [](Settings& s) {
       // Mode words are matched case-sensitively: "Proxy" is not proxy and counts as solo, so the
       // node rules apply.
       s.MiningMode = "Proxy";
       s.Node.Port = -1;
     },
     "invalid node port: -1"},
    {"PayoutOfAnotherCoin", Solo, [](Settings& s) { s.Mining.PayoutAddress = kLtcAddress; },
     std::string("invalid Bitcoin address format: ") + kLtcAddress},
    {"PayoutOfConfiguredCoin", Solo,
     [](Settings& s) {
       // The payout check follows Mining.Coin, and the error message names the coin.
       s.Mining.Coin = "ltc";
       s.Mining.PayoutAddress = kLtcAddress;
     },
     ""},
    {"UnknownCoinIsBitcoin", Solo,
     [](Settings& s) {
       // An unknown coin ID falls back to Bitcoin, as in the coin table tests.
       s.Mining.Coin = "zzz";
       s.Mining.PayoutAddress = "bogus";
     },
     "invalid Bitcoin address format: bogus"},
    {"MinDiffZero", Solo, [](Settings& s) { s.Vardiff.MinDiff = 0; },
     "vardiff min_diff must be positive"},
    {"MinDiffBeforeTargetTime", Proxy,
     [](Settings& s) {
       // Both vardiff rules are broken here, and min_diff is the one reported.
       s.Vardiff.MinDiff = -1;
       s.Vardiff.TargetTimeSec = 0;
     },
     "vardiff min_diff must be positive"},
    {"TargetTimeZero", Solo, [](Settings& s) { s.Vardiff.TargetTimeSec = 0; },
     "vardiff target_time must be at least 1 second"},
    {"MaxLineSizeZero", Solo, [](Settings& s) { s.Stratum.MaxLineSizeKB = 0; },
     "stratum max_line_size_kb must be positive"},
    {"MaxLineSizeNegative", Proxy, [](Settings& s) { s.Stratum.MaxLineSizeKB = -8; },
     "stratum max_line_size_kb must be positive"},
    {"EuroCurrency", Solo,
     [](Settings& s) {
       // A non-ASCII symbol is accepted.
       s.App.CurrencySymbol = "\u20ac";
       s.App.CurrencyCode = "EUR";
     },
     ""},
    {"LongestCurrencySymbol", Solo, [](Settings& s) { s.App.CurrencySymbol = "CHF_CHF_"; }, ""},
    {"EmptyCurrencySymbol", Solo, [](Settings& s) { s.App.CurrencySymbol.clear(); },
     "invalid currency symbol: \"\""},
    {"CurrencySymbolTooLong", Proxy, [](Settings& s) { s.App.CurrencySymbol = "123456789"; },
     "invalid currency symbol: \"123456789\""},
    {"CurrencySymbolMarkup", Solo, [](Settings& s) { s.App.CurrencySymbol = "<b>"; },
     "invalid currency symbol: \"<b>\""},
    {"CurrencySymbolNewline", Solo, [](Settings& s) { s.App.CurrencySymbol = "$\n"; },
     "invalid currency symbol: \"$\n\""},
    {"CurrencyCodeLowercase", Solo, [](Settings& s) { s.App.CurrencyCode = "usd"; },
     "invalid currency code: \"usd\" (three capital letters, as USD)"},
    {"CurrencyCodeTooShort", Solo, [](Settings& s) { s.App.CurrencyCode = "EU"; },
     "invalid currency code: \"EU\" (three capital letters, as USD)"},
    {"ExplorerHTTPS", Solo,
     [](Settings& s) { s.App.BlockExplorerURL = "https://explorer.test/block/{hash}"; }, ""},
    {"ExplorerNotWeb", Solo, [](Settings& s) { s.App.BlockExplorerURL = "javascript:alert(1)"; },
     "block explorer URL must start with https:// or http://"},
    {"ExplorerQuote", Proxy,
     [](Settings& s) { s.App.BlockExplorerURL = "https://x.test/\"onmouseover=\"{hash}"; },
     "block explorer URL must not contain spaces, quotes or angle brackets"},
    {"ExplorerSpace", Solo, [](Settings& s) { s.App.BlockExplorerURL = "https://x.test/ {hash}"; },
     "block explorer URL must not contain spaces, quotes or angle brackets"},
    {"NotifyKindsKnown", Solo,
     [](Settings& s) { s.Notify.Ntfy.Kinds = {"block-found", "hashrate-recovered"}; }, ""},
    {"NotifyKindMisspelt", Solo, [](Settings& s) { s.Notify.Telegram.Kinds = {"blok-found"}; },
     "Telegram notifications: unknown event kind \"blok-found\""},
    {"NotifyTestIsNoKindToChoose", Proxy, [](Settings& s) { s.Notify.Page.Kinds = {"test"}; },
     "page notifications: unknown event kind \"test\""},
    {"ModeChecksComeFirst", Proxy,
     [](Settings& s) {
       // Mode rules run before vardiff rules.
       s.Proxy.URL.clear();
       s.Vardiff.MinDiff = 0;
     },
     "proxy mode requires a pool URL"},
};

class ValidateTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateTest, GivesTheFirstFailingRule) {
  Settings settings = GetParam().base();
  GetParam().change(settings);
  const Status status = Validate(settings);
  // A passing Status maps to an empty string, matching want for the valid cases.
  EXPECT_EQ(status ? std::string() : status.error().Message(), GetParam().want);
}

// Each instance is named after Case::name, e.g.
// Rules/ValidateTest.GivesTheFirstFailingRule/SoloValid.
INSTANTIATE_TEST_SUITE_P(Rules, ValidateTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Validate takes the settings by reference and writes "solo" into an empty mode even when it then
// fails.
TEST(ValidateModeTest, EmptyModeIsValidatedAndSavedAsSolo) {
  Settings settings = Solo();
  settings.MiningMode.clear();
  settings.Node.Port = 0;
  const Status status = Validate(settings);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "invalid node port: 0");
  EXPECT_EQ(settings.MiningMode, "solo");
}

}  // namespace
}  // namespace orefold::config
