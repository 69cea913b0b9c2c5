// Discovery against tools/fakeaxeos: simulated devices on 127.0.0.2 and up, a
// test port, and a scan range of a few loopback hosts. The scan's "local
// address" is 127.0.0.1, so nothing outside 127.0.0.0/8 is ever contacted.
#include "miner/discovery.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/fakeaxeos_process.h"

namespace orefold::miner {
namespace {

using testing::FakeAxeosOptions;
using testing::FakeAxeosProcess;
using testing::FakeDevice;
using JSON = nlohmann::json;

// Generous: every call here is bounded by 2 s time-outs; this only proves it ends.
constexpr auto kCallBound = std::chrono::seconds(15);

// The fixture owns the fake device process; StartDevices must run before MakeDiscovery or Record,
// because both dereference devices_.
class DiscoveryTest : public ::testing::Test {
 protected:
  void StartDevices(FakeAxeosOptions options) {
    auto started = FakeAxeosProcess::Start(options);
    ASSERT_TRUE(started) << started.error().Message();
    devices_ = std::move(*started);
  }

  // Scans 127.0.0.<first>..<last> on the devices' port.
  Discovery MakeDiscovery(int first_host = 2, int last_host = 2) const {
    return Discovery({.device_port = devices_->Port(),
                      .first_host = first_host,
                      .last_host = last_host,
                      .local_address = [] { return std::string("127.0.0.1"); }});
  }

  // The fake process's log holds request counts, the peak number of requests in flight and the
  // PATCH bodies received. On error, the failure is recorded and an empty object is returned so
  // that indexing still works.
  JSON Record() const {
    auto record = devices_->Record();
    EXPECT_TRUE(record) << record.error().Message();
    return record ? *record : JSON::object();
  }

  std::unique_ptr<FakeAxeosProcess> devices_;
};

// Sorting makes comparisons independent of the order in which parallel probes finish.
std::vector<std::string> Ips(const std::vector<DiscoveredMiner>& miners) {
  std::vector<std::string> ips;
  for (const DiscoveredMiner& miner : miners) ips.push_back(miner.ip);
  std::ranges::sort(ips);
  return ips;
}

TEST_F(DiscoveryTest, ScanListsMinersWithTheirFieldsAndSkipsTheRest) {
  // Each entry gives an address, a mode for the fake server and optional field overrides.
  StartDevices({.devices = {
                    {"127.0.0.2",
                     "none",
                     {{"hostname", "rig-a"},
                      {"hashRate", 500.25},
                      {"temp", 61.5},
                      {"version", "v1"},
                      {"stratumURL", "pool.invalid"},
                      {"stratumPort", 0}}},
                    {"127.0.0.3", "no_model"},
                    {"127.0.0.4", "none", {{"ASICModel", ""}, {"hashRate", 5}}},
                    {"127.0.0.5", "not_found"},
                    {"127.0.0.6", "wrong_types"},
                    {"127.0.0.8", "none", {{"stratumURL", "pool.invalid"}, {"stratumPort", 3333}}},
                }});
  Discovery discovery = MakeDiscovery(1, 9);  // .1 is "this computer"; .7 and .9 have no listener

  std::vector<DiscoveredMiner> found = discovery.ScanSubnet();

  // Hosts .3, .5 and .6 fail their probes and are dropped; .4 is kept despite an empty model
  // because it reports a hash rate.
  EXPECT_EQ(Ips(found), (std::vector<std::string>{"127.0.0.2", "127.0.0.4", "127.0.0.8"}));
  // The scan's result is also kept for LastScan.
  EXPECT_EQ(Ips(discovery.LastScan()), Ips(found));
  auto rig = std::ranges::find(found, "127.0.0.2", &DiscoveredMiner::ip);
  ASSERT_NE(rig, found.end());
  EXPECT_EQ(rig->hostname, "rig-a");
  // The model is not overridden, so the value comes from the fake device's defaults.
  EXPECT_EQ(rig->model, "FX1366");
  EXPECT_DOUBLE_EQ(rig->hashrate, 500.25);  // GH/s, as sent
  EXPECT_EQ(rig->temperature, 61.5);
  EXPECT_EQ(rig->current_pool, "pool.invalid");
  EXPECT_EQ(rig->firmware, "v1");
  EXPECT_EQ(std::ranges::find(found, "127.0.0.8", &DiscoveredMiner::ip)->current_pool,
            "pool.invalid:3333");
  // Hosts 2 to 9 are eight probes; .7 and .9 have no listener, so the fake logs 6 requests.
  EXPECT_EQ(Record()["requests"], 6);  // this computer's own address is not probed
}

TEST_F(DiscoveryTest, ProbeReportsEachKindOfFaultWithinItsTimeOut) {
  // Thirty seconds is far past the 2 s time-outs, so the slow device is never waited out.
  StartDevices({.devices = {{"127.0.0.2", "slow"},
                            {"127.0.0.3", "endless"},
                            {"127.0.0.4", "huge"},
                            {"127.0.0.5", "no_model"},
                            {"127.0.0.6", "not_found"},
                            {"127.0.0.7", "wrong_types"}},
                .slow_seconds = 30});
  Discovery discovery = MakeDiscovery();
  struct Case {
    const char* ip;
    const char* error_part;
  } cases[] = {
      {"127.0.0.2", "timed out"},         // no answer at all
      {"127.0.0.3", "read body"},         // a body that never ends
      {"127.0.0.4", "body larger than"},  // a flood
      {"127.0.0.5", "not a mining device"},
      {"127.0.0.6", "status 404"},
      {"127.0.0.7", "want a number"},
      {"127.0.0.9", "127.0.0.9"},  // nothing listens
      {"127.0.0.2/x", "invalid device address"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto miner = discovery.ProbeHost(c.ip);
    ASSERT_FALSE(miner) << c.ip;
    EXPECT_NE(miner.error().Message().find(c.error_part), std::string::npos)
        << c.ip << ": " << miner.error().Message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kCallBound) << c.ip;
  }
}

TEST_F(DiscoveryTest, ScanPastStuckDevicesStillFindsTheGoodOne) {
  StartDevices({.devices = {{"127.0.0.2", "slow"},
                            {"127.0.0.3", "endless"},
                            {"127.0.0.4", "huge"},
                            {"127.0.0.5", "none"}},
                .slow_seconds = 30});
  // Three stuck devices in the same scan must not keep the good one at .5 from being found.
  Discovery discovery = MakeDiscovery(2, 5);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Ips(discovery.ScanSubnet()), std::vector<std::string>{"127.0.0.5"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCallBound);
}

TEST_F(DiscoveryTest, ScanKeepsAtMostFiftyProbesInFlight) {
  // Each of the 70 devices takes 1 s to answer, so probes overlap long enough for the fake to
  // record its peak in flight.
  FakeAxeosOptions options{.slow_seconds = 1};
  for (int host = 2; host <= 71; ++host)
    options.devices.push_back({fmt::format("127.0.0.{}", host), "slow"});
  StartDevices(options);

  EXPECT_EQ(MakeDiscovery(2, 71).ScanSubnet().size(), 70u);

  JSON record = Record();
  EXPECT_EQ(record["requests"], 70);
  EXPECT_LE(record["inFlightPeak"].get<int>(), 50);
  // A peak of at least 25 shows the probes really run side by side, and one of at most 50 shows
  // the cap holds.
  EXPECT_GE(record["inFlightPeak"].get<int>(), 25);  // yet they do run side by side
}

TEST_F(DiscoveryTest, ConfigureSendsThePoolSettingsAndReportsAFailedStatus) {
  StartDevices({.devices = {{"127.0.0.2", "none"}, {"127.0.0.3", "patch_404"}}});
  Discovery discovery = MakeDiscovery();

  // The fake device stores the PATCHed pool, so the probe below sees the new pool with its port.
  Status done = discovery.ConfigureMiner("127.0.0.2", "127.0.0.1", 10333, "bc1qexample.rig");
  ASSERT_TRUE(done) << done.error().Message();
  JSON patches = Record()["patches"];
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0]["ip"], "127.0.0.2");
  EXPECT_EQ(patches[0]["path"], "/api/system");
  EXPECT_EQ(patches[0]["contentType"], "application/json");
  EXPECT_EQ(patches[0]["body"],
            R"({"stratumPort":10333,"stratumURL":"127.0.0.1","stratumUser":"bc1qexample.rig"})");
  auto probed = discovery.ProbeHost("127.0.0.2");
  ASSERT_TRUE(probed) << probed.error().Message();
  EXPECT_EQ(probed->current_pool, "127.0.0.1:10333");

  Status refused = discovery.ConfigureMiner("127.0.0.3", "127.0.0.1", 10333, "u");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "configure failed with status 404");

  Status unreachable = discovery.ConfigureMiner("127.0.0.9", "127.0.0.1", 10333, "u");
  ASSERT_FALSE(unreachable);
  // When nothing listens, the error is a transport failure rather than the status message.
  EXPECT_EQ(unreachable.error().Message().find("configure failed"), std::string::npos);

  EXPECT_FALSE(discovery.ConfigureMiner("127.0.0.2/api?x=", "127.0.0.1", 10333, "u"));
  // The log holds the PATCHes to .2 and .3 only; the 404 answer to the second still counts as a
  // received PATCH.
  EXPECT_EQ(Record()["patches"].size(), 2u);  // the malformed address sent nothing
}

// The fleet has five fake devices, and .9 has nothing listening.
class FleetQueryTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    StartDevices(
        {.devices =
             {
                 {"127.0.0.2", "none", {{"power", 14.5}, {"bestDiff", "1.25M"}}},
                 {"127.0.0.3", "none", {{"power", 0}, {"voltage", 5000}, {"current", 3000}}},
                 {"127.0.0.4", "none", {{"power", 0}, {"voltage", nullptr}, {"bestDiff", 2500000}}},
                 {"127.0.0.5", "wrong_types"},
                 {"127.0.0.6", "slow"},
             },
         .slow_seconds = 30});
  }
  const std::vector<std::string> ips_ = {"127.0.0.2", "127.0.0.3", "127.0.0.4",
                                         "127.0.0.5", "127.0.0.6", "127.0.0.9"};
};

TEST_F(FleetQueryTest, PowerCountsOnlyDevicesThatReportAFigure) {
  // Only .2 (14.5 W) and .3 (5000 mV x 3000 mA = 15 W) give a figure. .4 has zero power and a null
  // voltage; .5 is unusable; .6 times out; and .9 does not answer. Yet all six count as queried.
  FleetPowerStats stats = MakeDiscovery().QueryFleetPower(ips_);
  EXPECT_DOUBLE_EQ(stats.total_watts, 29.5);  // 14.5 + 5000 mV x 3000 mA
  EXPECT_EQ(stats.responded, 2);
  EXPECT_EQ(stats.queried, 6);
}

TEST_F(FleetQueryTest, PowerOfNoAddressesAsksNobody) {
  int before = Record()["requests"];
  FleetPowerStats stats = MakeDiscovery().QueryFleetPower({});
  EXPECT_EQ(stats.total_watts, 0);
  EXPECT_EQ(stats.responded, 0);
  EXPECT_EQ(stats.queried, 0);
  // An empty list sends no request at all, so the fake's count is unchanged.
  EXPECT_EQ(Record()["requests"], before);
}

TEST_F(FleetQueryTest, TelemetryHasAnEntryForEveryAddress) {
  std::vector<std::string> ips = ips_;
  ips.push_back("not-an-address");
  // The result is keyed by address, with one entry for every address, even a malformed one.
  auto entries = MakeDiscovery().QueryFleetTelemetry(ips);

  ASSERT_EQ(entries.size(), ips.size());
  for (const std::string& ip : ips) EXPECT_EQ(entries[ip].ip, ip);
  const MinerTelemetry& rig = entries["127.0.0.2"];
  EXPECT_TRUE(rig.responded);
  // A device that answered gets a measured, positive ping.
  EXPECT_GT(rig.ping_ms, 0);
  EXPECT_EQ(rig.power, 14.5);
  EXPECT_EQ(rig.best_diff, "1.25M");
  EXPECT_EQ(rig.asic_model, "FX1366");
  EXPECT_DOUBLE_EQ(entries["127.0.0.3"].power, 15);
  // A numeric bestDiff is turned into text, so 2500000 becomes "2.5e+06".
  EXPECT_EQ(entries["127.0.0.4"].best_diff, "2.5e+06");
  EXPECT_FALSE(entries["127.0.0.5"].responded);  // answered, but unusable
  // The answer arrived but could not be parsed, so the device gets a ping yet is not counted as
  // responding.
  EXPECT_GT(entries["127.0.0.5"].ping_ms, 0);
  for (const char* silent : {"127.0.0.6", "127.0.0.9", "not-an-address"}) {
    EXPECT_FALSE(entries[silent].responded) << silent;
    // With no answer at all, the ping stays 0.
    EXPECT_EQ(entries[silent].ping_ms, 0) << silent;
  }
}

}  // namespace
}  // namespace orefold::miner
