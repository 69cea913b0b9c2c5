/*
 * Checks OfflineMiners, which holds the last state of disconnected miners. There is one entry per
 * worker name, or per IP address when the name is empty, and each entry's id carries an "offline:"
 * prefix. Listed entries are marked offline, have their hashrate zeroed and keep their other
 * counters, and their JSON gains offline and lastSeen keys. An entry leaves when Remove is given a
 * miner with the same worker name, when Forget is given its full id, or once it is older than the
 * window passed to List.
 */
#include "miner/offline_miners.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orefold::miner {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// A fixed base time keeps the tests independent of the real clock.
const util::WallTime kT0 = util::WallTime{} + hours(24 * 365 * 50);

MinerInfo Miner(const std::string& session, const std::string& worker,
                const std::string& ip = "127.0.0.2") {
  MinerInfo miner;
  miner.id = session;
  miner.worker_name = worker;
  miner.ip_address = ip;
  miner.hashrate = 5e11;
  miner.shares_accepted = 12;
  return miner;
}

std::vector<std::string> IDs(const std::vector<MinerInfo>& miners) {
  std::vector<std::string> ids;
  for (const auto& m : miners) ids.push_back(m.id);
  return ids;
}

TEST(OfflineMinersTest, KeepsTheLastStateUnderOneEntryPerWorker) {
  OfflineMiners offline;
  offline.Add(Miner("s_1", "rig1"), kT0);
  offline.Add(Miner("s_2", "", "127.0.0.9"), kT0 + seconds(5));
  offline.Add(Miner("s_3", "rig1"), kT0 + seconds(10));  // the same board again

  const auto listed = offline.List(kT0 + seconds(20), hours(24));
  // The second Add for rig1 replaces the first entry, leaving two entries, and the unnamed miner
  // is keyed by its IP address.
  ASSERT_EQ(IDs(listed), (std::vector<std::string>{"offline:rig1", "offline:127.0.0.9"}));
  EXPECT_TRUE(listed[0].offline);
  EXPECT_EQ(listed[0].last_seen, kT0 + seconds(10));
  EXPECT_EQ(listed[0].shares_accepted, 12u);
  EXPECT_EQ(listed[0].hashrate, 0) << "a gone miner hashes nothing";

  const auto json = nlohmann::json(listed[0]);
  EXPECT_EQ(json.at("offline"), true);
  EXPECT_EQ(json.at("lastSeen"), util::FormatRFC3339(kT0 + seconds(10)));
  // A miner that was never made offline has no "offline" key in its JSON.
  EXPECT_FALSE(nlohmann::json(Miner("s_1", "rig1")).contains("offline"));
}

TEST(OfflineMinersTest, ReconnectForgetAndExpiryRemoveEntries) {
  const struct {
    const char* name;
    void (*act)(OfflineMiners&);
    seconds listed_after;
    std::vector<std::string> want;
  } cases[] = {
      {"kept within the window",
       [](OfflineMiners&) {},
       hours(24),
       {"offline:rig1", "offline:rig2"}},
      {"dropped after it", [](OfflineMiners&) {}, hours(24) + seconds(1), {}},
      {"reconnect under the same name",
       [](OfflineMiners& o) { o.Remove(Miner("s_9", "rig1", "127.0.0.5")); },
       seconds(1),
       {"offline:rig2"}},
      {"forget",
       [](OfflineMiners& o) { EXPECT_TRUE(o.Forget("offline:rig2")); },
       seconds(1),
       {"offline:rig1"}},
      {"forget unknown",
       [](OfflineMiners& o) { EXPECT_FALSE(o.Forget("rig2")); },
       seconds(1),
       {"offline:rig1", "offline:rig2"}},
  };
  for (const auto& c : cases) {
    OfflineMiners offline;
    offline.Add(Miner("s_1", "rig1"), kT0);
    offline.Add(Miner("s_2", "rig2"), kT0);
    c.act(offline);
    EXPECT_EQ(IDs(offline.List(kT0 + c.listed_after, hours(24))), c.want) << c.name;
  }
}

}  // namespace
}  // namespace orefold::miner
