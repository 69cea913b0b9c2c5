/*
 * Checks Registry, the table of connected miners keyed by id, using a manual clock so that
 * timestamps can be compared exactly. Register inserts or wholly replaces a record, and
 * RecordShare, UpdateHashrate and UpdateDifficulty change it in place. Calls on unknown ids have
 * no effect, and Get and GetAll return copies. The last two tests check MinerInfo's JSON form with
 * and without telemetry.
 */
#include "miner/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace orefold::miner {
namespace {

using namespace std::chrono_literals;

class RegistryTest : public ::testing::Test {
 protected:
  // Registers a fresh record stamped with the manual clock's current wall time, at difficulty 512.
  void Connect(const std::string& id) {
    MinerInfo info;
    info.id = id;
    info.worker_name = "bc1qworker." + id;
    info.connected_at = clock_.WallNow();
    info.current_diff = 512;
    registry_.Register(info);
  }
  MinerInfo Miner(const std::string& id) {
    auto info = registry_.Get(id);
    EXPECT_TRUE(info.has_value()) << id;
    // Returning an empty record when the id is missing lets the test go on after the failed
    // expectation.
    return info.value_or(MinerInfo{});
  }

  util::ManualClock clock_;
  Registry registry_{clock_};
};

TEST_F(RegistryTest, RecordShareCountsAndKeepsBestDifficulty) {
  Connect("m1");
  const struct {
    double difficulty;
    bool accepted;
    std::uint64_t want_accepted, want_rejected;
    double want_best;
  } steps[] = {
      {800, true, 1, 0, 800},   {800, true, 2, 0, 800},  // equal: unchanged
      {300, true, 3, 0, 800},                            // lower: unchanged
      {5000, false, 3, 1, 800},                          // rejected: difficulty ignored
      {1200, true, 4, 1, 1200},
  };
  for (const auto& step : steps) {
    // Advancing one second per step gives each share a distinct time, so the stamp check can tell
    // steps apart.
    clock_.Advance(1s);
    registry_.RecordShare("m1", step.difficulty, step.accepted);
    const MinerInfo info = Miner("m1");
    EXPECT_EQ(info.shares_accepted, step.want_accepted);
    EXPECT_EQ(info.shares_rejected, step.want_rejected);
    EXPECT_EQ(info.best_difficulty, step.want_best);
    EXPECT_EQ(info.last_share_time, clock_.WallNow()) << "rejected shares stamp the time too";
  }
}

TEST_F(RegistryTest, UnknownIdsAreIgnored) {
  Connect("m1");
  registry_.RecordShare("gone", 100, true);
  registry_.UpdateHashrate("gone", 1e12);
  registry_.UpdateDifficulty("gone", 4);
  registry_.Unregister("gone");
  EXPECT_FALSE(registry_.Get("gone").has_value());
  EXPECT_EQ(registry_.Count(), 1);
  // Calls on an unknown id must leave the known miner untouched.
  EXPECT_EQ(Miner("m1").shares_accepted, 0u);
}

TEST_F(RegistryTest, RegisterReplacesWholeRecord) {
  Connect("m1");
  registry_.RecordShare("m1", 100, true);
  registry_.UpdateHashrate("m1", 5e12);
  // Registering the same id again drops the earlier counters and hashrate instead of merging them.
  Connect("m1");
  const MinerInfo info = Miner("m1");
  EXPECT_EQ(info.shares_accepted, 0u);
  EXPECT_EQ(info.hashrate, 0);
  EXPECT_EQ(registry_.Count(), 1);
}

TEST_F(RegistryTest, CopiesAreIndependentOfTheRegistry) {
  Connect("m1");
  MinerInfo copy = Miner("m1");
  copy.shares_accepted = 99;
  auto all = registry_.GetAll();
  ASSERT_EQ(all.size(), 1u);
  all[0].worker_name = "changed";
  EXPECT_EQ(Miner("m1").shares_accepted, 0u);
  EXPECT_EQ(Miner("m1").worker_name, "bc1qworker.m1");
}

TEST_F(RegistryTest, UpdatesAndClear) {
  Connect("m1");
  Connect("m2");
  registry_.UpdateDifficulty("m1", 2048);
  registry_.UpdateHashrate("m2", 1.5e12);
  EXPECT_EQ(Miner("m1").current_diff, 2048);
  EXPECT_EQ(Miner("m2").hashrate, 1.5e12);
  registry_.Unregister("m1");
  EXPECT_EQ(registry_.Count(), 1);
  registry_.Clear();
  EXPECT_EQ(registry_.Count(), 0);
  EXPECT_TRUE(registry_.GetAll().empty());
}

TEST(MinerInfoJSONTest, WithoutTelemetryOmitsTelemetryKeys) {
  MinerInfo info;
  info.id = "7";
  // connectedAt is written as UTC with whole seconds, while an unset lastShareTime is written as
  // year 1; no telemetry keys appear.
  info.connected_at = std::chrono::sys_days{std::chrono::March / 9 / 2024} + 7h + 5min + 31s;
  const nlohmann::json json = info;
  EXPECT_EQ(json, nlohmann::json::parse(R"({
    "id": "7", "workerName": "", "userAgent": "", "ipAddress": "",
    "connectedAt": "2024-03-09T07:05:31Z", "currentDiff": 0.0, "hashrate": 0.0,
    "sharesAccepted": 0, "sharesRejected": 0, "lastShareTime": "0001-01-01T00:00:00Z",
    "bestDifficulty": 0.0, "coin": ""})"));
}

TEST(MinerInfoJSONTest, WritesTelemetryKeysThatAreSet) {
  MinerInfo info;
  info.telemetry = true;
  info.temp = 61.5;
  info.vr_temp = 48;
  info.power = 14.2;
  info.voltage = 5.1;
  info.asic_model = "BM1370";
  info.firmware = "v2.4.1";
  info.ping_ms = 12.5;
  const nlohmann::json json = info;
  EXPECT_EQ(json["telemetry"], true);
  EXPECT_EQ(json["temp"], 61.5);
  EXPECT_EQ(json["vrTemp"], 48.0);
  EXPECT_EQ(json["power"], 14.2);
  EXPECT_EQ(json["voltage"], 5.1);
  EXPECT_EQ(json["asicModel"], "BM1370");
  EXPECT_EQ(json["firmware"], "v2.4.1");
  EXPECT_EQ(json["pingMs"], 12.5);
  // The 12 base keys plus "telemetry" and its seven values make 20.
  EXPECT_EQ(json.size(), 20u);
}

}  // namespace
}  // namespace orefold::miner
