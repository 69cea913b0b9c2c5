// SplitFixture: two fakepool processes (pools A and B, every well-formed
// share accepted), a router with short client time-outs aimed at them, and a
// record of what the router's hooks reported.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "proxysplit/router.h"
#include "support/fakepool_process.h"
#include "support/temp_dir.h"
#include "upstream/pool_fixture.h"

namespace orefold::proxysplit {

using namespace std::chrono_literals;
using upstream::Eventually;

class SplitFixture : public ::testing::Test {
 protected:
  // Starts both pools; the worker of pool A is "acct.a", of pool B "acct.b",
  // and each pool accepts only its own.
  void StartPools(testing::FakePoolOptions a = {}, testing::FakePoolOptions b = {});
  // Builds the router for the running pools (or `url_b` for B when given).
  void MakeRouter(int percent_a, std::string url_b = "");
  // Pools, router, Start with A active, and both pools' first jobs seen.
  void StartAll(int percent_a, testing::FakePoolOptions a = {}, testing::FakePoolOptions b = {});

  testing::FakePoolProcess& Pool(int pool) { return *pools_[pool]; }
  nlohmann::json Control(int pool, const nlohmann::json& command) const;
  nlohmann::json Stats(int pool) const { return Control(pool, {{"cmd", "stats"}}); }
  // Has the pool send a job and waits until the router reported it.
  SplitJob NotifyAndWait(int pool, bool clean = true);

  std::vector<SplitJob> Jobs() const;
  std::vector<std::pair<std::string, double>> ActivePools() const;
  // The last job the miners were told to work on.
  SplitJob LastBroadcast() const;
  SplitJob LastJobOf(int pool) const;
  bool WaitForJob(const std::string& id) const;
  // A share on `job` with the miner's own extranonce2 bytes (`counter`).
  SplitShare ShareOn(const SplitJob& job, int counter) const;

  testing::TempDir dir_;
  std::shared_ptr<logger::Logger> log_;
  std::array<std::unique_ptr<testing::FakePoolProcess>, 2> pools_;
  mutable std::mutex mu_;
  std::vector<SplitJob> jobs_;                                  // guarded by mu_
  std::vector<std::pair<std::string, double>> active_pools_;  // guarded by mu_
  std::unique_ptr<Router> router_;  // last: stops before what its hooks use goes away
};

}  // namespace orefold::proxysplit
