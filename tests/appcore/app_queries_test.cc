// Dashboard, miner and fleet operations through the App: simulated devices on
// 127.0.0.x (tools/fakeaxeos) stand in for the LAN, 127.0.0.1 for this computer.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "appcore/app_fixture.h"
#include "stratum/miner_client.h"
#include "support/fakeaxeos_process.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPayout = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

class FleetTest : public AppLifecycleTest {
 protected:
  void SetUp() override {
    auto devices = testing::FakeAxeosProcess::Start({.count = 2});  // 127.0.0.2 and .3
    ASSERT_TRUE(devices) << devices.error().Message();
    devices_ = std::move(*devices);
    ::setenv("OREFOLD_LOCAL_ADDRESS", "127.0.0.1", 1);
    ::setenv("OREFOLD_DEVICE_PORT", std::to_string(devices_->Port()).c_str(), 1);
    ::setenv("OREFOLD_LISTEN_HOST", "127.0.0.1", 1);
    // The base SetUp runs after the variables are set, so the App it prepares already sees the
    // simulator's port and the loopback address.
    AppLifecycleTest::SetUp();
  }
  void TearDown() override {
    app_.OnShutdown();
    for (const char* name :
         {"OREFOLD_LOCAL_ADDRESS", "OREFOLD_DEVICE_PORT", "OREFOLD_LISTEN_HOST"}) {
      ::unsetenv(name);
    }
    AppLifecycleTest::TearDown();
  }
  // Solo mode on a node that is not there: the server still serves miners.
  void StartSolo(int port) {
    // The electricity cost and currency are used by the overview test's daily cost; node port 1
    // has no node behind it.
    WriteConfig(
        fmt::format(R"({{"miningMode":"solo","node":{{"port":1}},"stratum":{{"port":{}}},)"
                    R"("mining":{{"payoutAddress":"{}"}},"app":{{"electricityCost":0.1,)"
                    R"("currencySymbol":"€","currencyCode":"EUR"}}}})",
                    port, kPayout));
    app_.OnStartup();
    ASSERT_TRUE(app_.StartStratum());
  }

  std::unique_ptr<testing::FakeAxeosProcess> devices_;
};

// Two devices answer; the rest of 127.0.0.0/24 refuses at once.
TEST_F(FleetTest, ScanFindsTheDevicesAndConfigureTellsOneToMineHere) {
  StartSolo(0);
  const auto found = app_.Devices().ScanForMiners("");
  ASSERT_TRUE(found) << found.error().Message();
  std::set<std::string> ips;
  for (const auto& device : *found) ips.insert(device.ip);
  EXPECT_EQ(ips, (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));

  ASSERT_TRUE(app_.Devices().ConfigureMiner("127.0.0.2"));
  const auto record = devices_->Record();
  ASSERT_TRUE(record);
  ASSERT_EQ((*record)["patches"].size(), 1u);
  const auto told = nlohmann::json::parse((*record)["patches"][0]["body"].get<std::string>());
  // The device is told to use the local address as its stratum URL and the payout address as its
  // user.
  EXPECT_EQ(told["stratumURL"], "127.0.0.1");
  EXPECT_EQ(told["stratumUser"], kPayout);
  // Text that is not a plain address is refused, so no request is built from it.
  EXPECT_FALSE(app_.Devices().ConfigureMiner("127.0.0.2/../../x"))
      << "only an address goes into a URL";
  EXPECT_EQ(app_.Devices().ConfigureMiner("127.0.1.2").error().Message(),
            "127.0.1.2 is not a device address on the local network");
  ::setenv("OREFOLD_LOCAL_ADDRESS", "", 1);
  // With the local address empty there is nothing to point the device at, so the call fails before
  // contacting it.
  EXPECT_EQ(app_.Devices().ConfigureMiner("127.0.0.2").error().Message(),
            "no local network address");
  ASSERT_EQ((*devices_->Record())["patches"].size(), 1u) << "nothing else was sent";
}

// Every address reports its progress as it finishes, the last with what was found.
TEST_F(FleetTest, ScanTellsThePageItsProgressAddressByAddress) {
  StartSolo(0);
  ASSERT_TRUE(app_.Devices().ScanForMiners("127.0.0.0/24"));
  const auto events = host_->EventsNamed("scan:progress");
  // The /24 has 254 host addresses, .1 to .254; this computer's .1 is skipped, leaving 253, plus
  // one event before the first address gives 254.
  ASSERT_EQ(events.size(), 254u) << "one before the first address, one after each of 253";
  // Starting at -1 makes the first event report done=0, and each event after that exactly one
  // more.
  std::int64_t done = -1;
  for (const auto& event : events) {
    EXPECT_EQ((*event.payload)["total"], 253) << "127.0.0.1 is this computer";
    EXPECT_EQ((*event.payload)["done"], done + 1);
    done = (*event.payload)["done"];
  }
  EXPECT_EQ((*events.back().payload)["found"], 2);
}

TEST_F(FleetTest, ScanRefusesPublicAndMalformedRangesBeforeSendingAnything) {
  StartSolo(0);
  // One public range and one mask that is not /24; both must fail before any progress event is
  // sent.
  const std::pair<const char*, const char*> cases[] = {
      {"203.0.113.0/24", "203.0.113.0/24 is not a private network"},
      {"127.0.0.0/8", "\"127.0.0.0/8\" is not a /24 range"},
  };
  for (const auto& [range, error] : cases) {
    const auto found = app_.Devices().ScanForMiners(range);
    ASSERT_FALSE(found) << range;
    EXPECT_THAT(found.error().Message(), ::testing::StartsWith(error));
  }
  EXPECT_TRUE(host_->EventsNamed("scan:progress").empty()) << "nothing was scanned";
}

// Connect all tells every device found to mine here and shows its pool before and after.
TEST_F(FleetTest, ConnectAllPointsEveryFoundDeviceHereWithItsPoolBeforeAndAfter) {
  const int port = FreePort();
  StartSolo(port);
  ASSERT_TRUE(app_.Devices().ScanForMiners(""));
  auto connections = app_.Devices().ConnectAllDevices();
  // Sorting by ip lets the checks below work whatever order the connections come back in.
  std::ranges::sort(connections, {}, &miner::DeviceConnection::ip);
  ASSERT_EQ(connections.size(), 2u);
  const std::string here = fmt::format("127.0.0.1:{}", port);
  for (const auto& [connection, ip] :
       {std::pair{connections[0], "127.0.0.2"}, std::pair{connections[1], "127.0.0.3"}}) {
    EXPECT_EQ(connection.ip, ip);
    EXPECT_EQ(connection.error, "");
    // pool_before is the pool the simulator was set to before the App changed it; pool_after is
    // this App's address and stratum port.
    EXPECT_EQ(connection.pool_before, "pool.example.invalid:3333");
    EXPECT_EQ(connection.pool_after, here);
  }
  EXPECT_EQ((*devices_->Record())["patches"].size(), 2u);
}

// A device on another /24 may be told only after a scan of its range found it.
TEST_F(FleetTest, ADeviceOutsideTheLocalSlash24NeedsAScanThatFoundIt) {
  // This simulator sits outside the local /24, and the device port variable is switched to it.
  auto far = testing::FakeAxeosProcess::Start({.count = 1, .first = "127.0.9.2"});
  ASSERT_TRUE(far) << far.error().Message();
  ::setenv("OREFOLD_DEVICE_PORT", std::to_string((*far)->Port()).c_str(), 1);
  StartSolo(0);
  // Before any scan the far device is refused, which shows up as a non-empty error.
  EXPECT_NE(app_.Devices().ConnectDevice("127.0.9.2").error, "");
  const auto found = app_.Devices().ScanForMiners("127.0.9.0/24");
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  const auto connection = app_.Devices().ConnectDevice("127.0.9.2");
  EXPECT_EQ(connection.error, "");
  EXPECT_EQ((*(*far)->Record())["patches"].size(), 1u);
}

TEST_F(FleetTest, OverviewPowerAndCostComeFromTheConnectedDevices) {
  const int port = FreePort();
  StartSolo(port);
  stratum::testing::MinerClient miner(static_cast<std::uint16_t>(port), "127.0.0.2");
  ASSERT_TRUE(stratum::testing::Succeeded(miner.Subscribe()));
  miner.Authorize("rig1");
  const FleetOverview overview = app_.Devices().GetFleetOverview();
  EXPECT_EQ(overview.PowerQueried, 1);
  EXPECT_EQ(overview.PowerResponded, 1);
  EXPECT_DOUBLE_EQ(overview.TotalWatts, 14.5);  // the simulator's default reading
  // Worked value: 0.1 cost × 24 h × 14.5 W / 1000 = 0.0348 per day.
  EXPECT_DOUBLE_EQ(overview.DailyCost, 0.1 * 24 * 14.5 / 1000);
  EXPECT_EQ(overview.CurrencySymbol, "€") << "the cost's currency comes with it";
  EXPECT_EQ(overview.CurrencyCode, "EUR");
  EXPECT_EQ(overview.Efficiency, 0) << "no hash rate measured yet";
  // The stratum URL is built from the listen host and the configured stratum port.
  EXPECT_EQ(app_.Devices().GetStratumURL(), fmt::format("stratum+tcp://127.0.0.1:{}", port));
}

// The statistics loop reads the connected devices every 30 s (here sped up).
TEST_F(FleetTest, ConnectedDevicesReadingsAreKeptAsTheirHistory) {
  ::setenv("OREFOLD_STATS_TIME_SCALE", "100", 1);
  const int port = FreePort();
  StartSolo(port);
  stratum::testing::MinerClient miner(static_cast<std::uint16_t>(port), "127.0.0.2");
  ASSERT_TRUE(stratum::testing::Succeeded(miner.Subscribe()));
  miner.Authorize("rig1");
  std::vector<DevicePoint> points;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polls for up to 20 s until the sped-up statistics loop has stored two readings.
  while (points.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    // History is keyed by address and port; the query for .3 below uses the bare address.
    points = app_.GetDeviceHistory("127.0.0.2:4028");
  }
  ::unsetenv("OREFOLD_STATS_TIME_SCALE");
  ASSERT_GE(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].Temp, 52.5);  // the simulator's readings
  EXPECT_DOUBLE_EQ(points[0].Power, 14.5);
  // The device's rate in GH/s is stored in H/s, so anything above 480e9 shows the conversion was
  // done.
  EXPECT_GT(points[0].Hashrate, 480e9) << "GH/s from the device, H/s here";
  EXPECT_LE(points[0].Time, points[1].Time);
  EXPECT_TRUE(app_.GetDeviceHistory("127.0.0.3").empty()) << "not connected, not read";
}

// A device seen today that is not connected now is asked to come back, at its
// API port, once, whatever source ports its sessions had.
TEST_F(FleetTest, ReconnectNudgesOnlyTheRecentDevicesThatAreAway) {
  const int port = FreePort();
  StartSolo(port);
  // Each client is destroyed at the end of its iteration, which leaves two past sessions of .3
  // from different source ports and no live one.
  for (int i = 0; i < 2; ++i) {  // two past sessions of .3, from two source ports
    stratum::testing::MinerClient away(static_cast<std::uint16_t>(port), "127.0.0.3");
    ASSERT_TRUE(stratum::testing::Succeeded(away.Subscribe()));
    away.Authorize("rig3");
  }
  stratum::testing::MinerClient here(static_cast<std::uint16_t>(port), "127.0.0.2");
  ASSERT_TRUE(stratum::testing::Succeeded(here.Subscribe()));
  here.Authorize("rig2");

  nlohmann::ordered_json result;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {  // the session rows reach the database in the background
    std::this_thread::sleep_for(100ms);
    result = app_.Devices().ReconnectMiners();  // its JSON form
  } while (result.value("attempted", 0) == 0 && std::chrono::steady_clock::now() < deadline);
  // .3 counts once despite its two sessions, and .2 is skipped because it is connected now.
  ASSERT_EQ(result.dump(), R"({"attempted":1,"success":1})");
  const auto patches = (*devices_->Record())["patches"];
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0]["ip"], "127.0.0.3");
}

TEST_F(FleetTest, ReconnectNeedsARunningServer) {
  // OnStartup without StartStratum leaves no server running, so reconnect returns only an error.
  app_.OnStartup();
  EXPECT_EQ(nlohmann::ordered_json(app_.Devices().ReconnectMiners()).dump(),
            R"({"error":"stratum server is not running"})");
}

TEST_F(FleetTest, LogLevelNameIsStoredAsGiven) {
  app_.OnStartup();
  app_.SetLogLevel("verbose");
  // The level name is neither checked nor normalized: it appears unchanged both in the live
  // settings and in the saved file.
  EXPECT_EQ(app_.GetConfigObject()->Get().App.LogLevel, "verbose");
  EXPECT_EQ(nlohmann::json::parse(ReadFile(ConfigFile()))["app"]["logLevel"], "verbose");
  EXPECT_EQ(app_.GetMiningMode(), "proxy");
  ASSERT_TRUE(app_.GetRecentLogs(5));
}

}  // namespace
}  // namespace orefold::appcore
