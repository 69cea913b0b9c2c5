// Pass-through proxy mode over real connections, with scripted pool
// connections in place of the upstream client: each miner's own connection,
// extranonce, jobs, difficulty and shares; failures at subscribe and
// authorize; a drop or redial that ends only its own miner; the version mask.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

constexpr double kPassThroughPoolDiff = 1e-8;  // every hash meets it

// One scripted pool connection: it records what the server asks of it and
// raises the events a test tells it to.
class ScriptedPool final : public DedicatedUpstream {
 public:
  // Each instance plays one miner's own pool connection. A non-empty mask means the pool grants
  // version rolling.
  ScriptedPool(std::string extranonce1, std::string mask)
      : extranonce1_(std::move(extranonce1)), mask_(std::move(mask)) {}

  std::string Extranonce1() const override { return extranonce1_; }
  int Extranonce2Size() const override { return 8; }
  bool VersionRolling() const override { return !mask_.empty(); }
  std::string VersionMask() const override { return mask_; }
  // The server reads this value. SendDifficulty stores it before raising the event, so the two
  // always agree.
  double Difficulty() const override { return difficulty_.load(); }

  Result<bool> Authorize(const std::string& worker, const std::string&) override {
    // "broken" returns an error and "refused" a plain false; the server answers the two
    // differently. Any other worker is accepted and remembered.
    if (worker == "broken") return Fail("authorize broken: pool went away");
    if (worker == "refused") return false;
    std::lock_guard lock(mu_);
    authorized_ = worker;
    return true;
  }
  void SetEvents(DedicatedUpstreamEvents events) override {
    std::lock_guard lock(mu_);
    events_ = std::move(events);
  }
  std::optional<JobParams> DrainEarlyJob() override { return std::nullopt; }
  // The share is recorded and then answered as accepted within this same call.
  void SubmitShare(const ForwardedShare& share, std::function<void(ForwardVerdict)> done) override {
    {
      std::lock_guard lock(mu_);
      submitted_.push_back(share);
    }
    done({true, ""});
  }
  void Stop() override { stopped_ = true; }

  // A job whose coinbase names this connection, so no other miner's share fits it.
  JobParams Job(const std::string& id, std::int64_t ntime) const {
    // coinbase1 ends with this pool's extranonce1, so each miner's coinbase differs even when job
    // ids match. ntime is written as eight hex digits.
    return JobParams{
        .job_id = id,
        .prev_hash = std::string(64, '1'),
        .coinbase1 = "0100000001" + std::string(64, '0') + "ffffffff20" + extranonce1_,
        .coinbase2 = "ffffffff0100f2052a010000001976a914" + std::string(40, '0') + "88ac00000000",
        .version = "20000000",
        .nbits = kMainnetBits,
        .ntime = fmt::format("{:08x}", ntime),
        .clean_jobs = true};
  }
  void SendJob(const JobParams& job) { Events().OnJob(job); }
  void SendDifficulty(double difficulty) {
    difficulty_ = difficulty;
    Events().OnDifficulty(difficulty);
  }
  void Drop() { Events().OnDisconnect("connection reset by pool"); }
  void Redial() { Events().OnReconnect(); }
  void SendVersionMask(const std::string& mask) { Events().OnVersionMask(mask); }

  std::string AuthorizedWorker() {
    std::lock_guard lock(mu_);
    return authorized_;
  }
  std::vector<ForwardedShare> Submitted() {
    std::lock_guard lock(mu_);
    return submitted_;
  }
  bool Stopped() const { return stopped_.load(); }

 private:
  // A copy of the events is taken under the lock and called after the lock is released, so a
  // handler that calls back into this pool does not wait on mu_.
  DedicatedUpstreamEvents Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  const std::string extranonce1_;
  const std::string mask_;
  std::atomic<double> difficulty_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mu_;
  DedicatedUpstreamEvents events_;
  std::string authorized_;
  std::vector<ForwardedShare> submitted_;
};

class PassThroughTest : public ServerTest {
 protected:
  // The subscribe hook makes a new pool for each subscribe, with extranonce1 "aa" plus the pool
  // count in six hex digits (the first is aa000001), or fails while refuse_ is set. The authorize
  // hook forwards to that pool.
  void StartPassThrough(std::string pool_mask = "1fffe000") {
    pool_mask_ = std::move(pool_mask);
    StartServer([&](ServerHooks& hooks) {
      hooks.OnMinerSubscribe =
          [this](const std::string&) -> Result<std::shared_ptr<DedicatedUpstream>> {
        std::lock_guard lock(mu_);
        if (refuse_) return Fail("upstream subscribe: dial 127.0.0.1:1: connection refused");
        auto pool =
            std::make_shared<ScriptedPool>(fmt::format("aa{:06x}", pools_.size() + 1), pool_mask_);
        pools_.push_back(pool);
        return pool;
      };
      hooks.OnMinerAuthorizeUpstream = [](DedicatedUpstream& pool, const std::string& worker,
                                          const std::string& password) {
        return pool.Authorize(worker, password);
      };
      // Expected to run once per miner that gets a job.
      hooks.OnUpstreamJobInfo = [this](const std::string&, const std::string&, bool) {
        ++job_infos_;
      };
    });
    server_->SetPerMinerMode(0);
  }
  std::shared_ptr<ScriptedPool> Pool(std::size_t index) {
    std::lock_guard lock(mu_);
    return index < pools_.size() ? pools_[index] : nullptr;
  }
  std::size_t PoolCount() {
    std::lock_guard lock(mu_);
    return pools_.size();
  }
  // Subscribed and authorised; the pool's extranonce is checked on the way.
  std::unique_ptr<MinerClient> ConnectMiner(const std::string& worker) {
    auto miner = Connect();
    const wire::JSON result = miner->Subscribe().at("result");
    // The check compares against the newest pool, so it holds only when miners subscribe one at a
    // time. 8 is ScriptedPool's extranonce2 size.
    EXPECT_EQ(result.at(1), Pool(PoolCount() - 1)->Extranonce1());
    EXPECT_EQ(result.at(2), 8);
    miner->Authorize(worker);
    return miner;
  }
  // ParseNotifyLine takes a whole line, so the params are wrapped back into a notify message.
  static NotifyFields Received(const wire::JSON& params) {
    return ParseNotifyLine(
        wire::JSON{{"id", nullptr}, {"method", "mining.notify"}, {"params", params}}.dump());
  }

  std::mutex mu_;
  std::vector<std::shared_ptr<ScriptedPool>> pools_;
  std::string pool_mask_;
  bool refuse_ = false;
  std::atomic<int> job_infos_{0};
};

// Twelve miners whose pools all call their job "1": more miners than the
// server's job table holds, and equal job ids, yet each share is checked
// against its own miner's coinbase and goes to its own pool unchanged.
TEST_F(PassThroughTest, EachMinerWorksOnItsOwnPoolConnection) {
  StartPassThrough();
  constexpr int kMiners = 12;
  std::vector<std::unique_ptr<MinerClient>> miners;
  for (int i = 0; i < kMiners; ++i) miners.push_back(ConnectMiner(fmt::format("rig{}", i)));
  ASSERT_EQ(PoolCount(), static_cast<std::size_t>(kMiners));
  const std::int64_t now = util::UnixSeconds(clock_.WallNow());
  for (int i = 0; i < kMiners; ++i) {
    Pool(i)->SendDifficulty(kPassThroughPoolDiff);
    Pool(i)->SendJob(Pool(i)->Job("1", now));
  }
  std::vector<MinedShareInfo> shares;
  for (int i = 0; i < kMiners; ++i) {
    EXPECT_EQ(miners[i]->NextDifficulty(), kPassThroughPoolDiff);
    const NotifyFields job = Received(miners[i]->NextNotification("mining.notify"));
    ASSERT_NE(job.coinbase1.find(Pool(i)->Extranonce1()), std::string::npos) << "miner " << i;
    shares.push_back(MineOn(job, *miners[i], kPassThroughPoolDiff, 1e300, 8));
  }
  // Every share is sent before any result is awaited.
  for (int i = 0; i < kMiners; ++i) ExpectTrue(SubmitShare(*miners[i], shares[i]));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == kMiners; }));
  std::set<std::string> hashed;
  {
    std::lock_guard lock(events_.mu);
    for (const AcceptedShare& share : events_.accepted) hashed.insert(share.hash_hex);
  }
  for (int i = 0; i < kMiners; ++i) {
    // The server reports the hash it computed for each share. Finding each miner's own hash shows
    // the share was rebuilt on that miner's coinbase.
    EXPECT_TRUE(hashed.contains(shares[i].hash)) << "miner " << i << " checked on another coinbase";
    ASSERT_TRUE(WaitUntil([&] { return Pool(i)->Submitted().size() == 1; }));
    const ForwardedShare up = Pool(i)->Submitted().front();
    // The pool receives the job id and extranonce2 exactly as the miner sent them.
    EXPECT_EQ(up.job_id, "1");
    EXPECT_EQ(up.extranonce2, shares[i].extranonce2);
    EXPECT_EQ(Pool(i)->AuthorizedWorker(), fmt::format("rig{}", i));
  }
  // The server reports the pools' shared difficulty as upstream_diff.
  EXPECT_EQ(job_infos_.load(), kMiners);
  EXPECT_EQ(server_->GetProxyDiagnostics().upstream_diff, kPassThroughPoolDiff);
}

TEST_F(PassThroughTest, ARepeatedSubscribeKeepsTheMinersConnection) {
  StartPassThrough();
  auto miner = Connect();
  const wire::JSON first = miner->Subscribe().at("result");
  const wire::JSON second = miner->Subscribe().at("result");
  // A second subscribe on the same connection reuses its pool: no new pool, the same extranonce1,
  // and the pool is not stopped.
  EXPECT_EQ(PoolCount(), 1u);
  EXPECT_EQ(first.at(1), second.at(1));
  EXPECT_FALSE(Pool(0)->Stopped());
}

TEST_F(PassThroughTest, FailuresAtSubscribeAndAuthorizeAreAnsweredAndTheMinerMayRetry) {
  StartPassThrough();
  refuse_ = true;
  auto miner = Connect();
  // The hook's error is answered with code 20 and the prefix "upstream unavailable: ". Clearing
  // refuse_ lets the same connection subscribe again.
  ExpectError(miner->Call("mining.subscribe", wire::JSON::array({"m/1"})), 20,
              "upstream unavailable: upstream subscribe: dial 127.0.0.1:1: connection refused");
  refuse_ = false;
  ASSERT_TRUE(Succeeded(miner->Subscribe()));

  struct Case {
    std::string worker;
    std::string message;
  };
  for (const Case& c : {Case{"refused", "authorization rejected"},
                        Case{"broken", "authorize broken: pool went away"}}) {
    // Authorisation failures use code 24. A false from the pool becomes "authorization rejected",
    // while an error keeps its own text.
    ExpectError(miner->Call("mining.authorize", wire::JSON::array({c.worker, "x"})), 24, c.message);
  }
  miner->Authorize("rig1");
  EXPECT_EQ(Pool(0)->AuthorizedWorker(), "rig1");
}

TEST_F(PassThroughTest, ADropOrRedialEndsOnlyItsOwnMiner) {
  StartPassThrough();
  auto dropped = ConnectMiner("rig1");
  auto redialled = ConnectMiner("rig2");
  auto other = ConnectMiner("rig3");
  // Drop ends only rig1's connection.
  Pool(0)->Drop();
  EXPECT_TRUE(dropped->WaitClosed());
  // Redial first sends rig2 client.reconnect and then closes its connection.
  Pool(1)->Redial();
  EXPECT_FALSE(redialled->NextNotification("client.reconnect").is_null());
  EXPECT_TRUE(redialled->WaitClosed());
  // The pools of both ended miners are stopped, while pool 2 goes on sending jobs to rig3.
  EXPECT_TRUE(WaitUntil([&] { return Pool(0)->Stopped() && Pool(1)->Stopped(); }))
      << "an ended miner's pool connection is closed";

  Pool(2)->SendJob(Pool(2)->Job("7", util::UnixSeconds(clock_.WallNow())));
  EXPECT_EQ(other->NextNotification("mining.notify").at(0), "7");
  EXPECT_FALSE(Pool(2)->Stopped());
  EXPECT_TRUE(HasLog("[per-miner] upstream disconnected for rig1: connection reset by pool"));
}

// A mask granted before the subscribe is narrowed to the pool's, and a change
// of the pool's mask reaches the miner.
TEST_F(PassThroughTest, TheVersionMaskFollowsThePool) {
  StartPassThrough("00ffe000");
  auto miner = Connect();
  // Before subscribe, a request for ffffffff is granted 1fffe000.
  const wire::JSON granted =
      miner->Call("mining.configure", wire::JSON::array({wire::JSON::array({"version-rolling"}),
                                                         {{"version-rolling.mask", "ffffffff"}}}));
  EXPECT_EQ(granted.at("result").at("version-rolling.mask"), "1fffe000");
  ASSERT_TRUE(Succeeded(miner->Subscribe()));
  // Once subscribed, the grant narrows to the pool's 00ffe000 and reaches the miner as
  // set_version_mask.
  EXPECT_EQ(miner->NextNotification("mining.set_version_mask"), wire::JSON::array({"00ffe000"}));
  miner->Authorize("rig1");
  Pool(0)->SendVersionMask("0fff0000");
  EXPECT_EQ(miner->NextNotification("mining.set_version_mask"), wire::JSON::array({"0fff0000"}));
  EXPECT_TRUE(WaitForLog("version mask follows the pool: 0fff0000"));
  // A bit the pool's first mask allowed but its new one does not is no
  // longer rolled into the header.
  Pool(0)->SendDifficulty(kPassThroughPoolDiff);
  Pool(0)->SendJob(Pool(0)->Job("1", util::UnixSeconds(clock_.WallNow())));
  const NotifyFields job = Received(miner->NextNotification("mining.notify"));
  // Version bits 00002000 lie inside the old mask 00ffe000 but outside the new 0fff0000.
  ExpectTrue(miner->Submit("1", "0000000000000001", job.ntime, "00000000", "00002000"));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));
  std::lock_guard lock(events_.mu);
  // So the header keeps version 20000000, whose little-endian bytes read 00000020.
  EXPECT_EQ(events_.accepted.front().header_hex.substr(0, 8), "00000020");
}

TEST_F(PassThroughTest, APoolWithoutVersionRollingClearsTheMinersGrant) {
  StartPassThrough("");
  auto miner = Connect();
  miner->Call("mining.configure", wire::JSON::array({wire::JSON::array({"version-rolling"}),
                                                     {{"version-rolling.mask", "ffffffff"}}}));
  ASSERT_TRUE(Succeeded(miner->Subscribe()));
  const wire::JSON again = miner->Call(
      "mining.configure",
      wire::JSON::array({wire::JSON::array({"version-rolling"}), wire::JSON::object()}));
  // A second configure after subscribe answers false, because this pool grants no version rolling.
  EXPECT_EQ(again.at("result").at("version-rolling"), false);
}

}  // namespace
}  // namespace orefold::stratum::testing
