// Shared proxy mode over real connections: each miner's slice of the pool's
// extranonce space, the forwarding rule and the pool's verdicts, the relay of
// the pool's difficulty, a pool reconnect, version rolling and diagnostics.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

constexpr double kPoolDiff = 1e-8;  // low enough to grind shares in a test

class ProxyTest : public ServerTest {
 protected:
  // The pool: extranonce1 0a0b0c0d, 8 extranonce2 bytes, so a 2-byte prefix
  // and 6 bytes per miner; every forwarded share is recorded and answered.
  void StartProxy(ProxyLayout layout = {"0a0b0c0d", 6, 2, 0x1fffe000}, bool pool_accepts = true) {
    // Set before the server starts; the forward hook reads it on the server's threads for every
    // share it answers.
    pool_accepts_ = pool_accepts;
    StartServer([&](ServerHooks& hooks) {
      // Records the share under mu_ and answers at once through `done`. The rejection text "low
      // difficulty" is what the REJECTED log line quotes back.
      hooks.OnShareForward = [this](const ForwardedShare& share,
                                    std::function<void(ForwardVerdict)> done) {
        {
          std::lock_guard lock(mu_);
          forwarded_.push_back(share);
        }
        done(pool_accepts_ ? ForwardVerdict{true, ""} : ForwardVerdict{false, "low difficulty"});
      };
    });
    // Proxy mode is switched on only after Start; until then the server runs as in solo mode.
    server_->SetProxyMode(std::move(layout));
  }
  // A pool job on the manual clock's time.
  void PoolJob(const std::string& id, bool clean = true) {
    // nbits is kMainnetBits, so no share here can be a block. ntime comes from the manual clock,
    // so the server's ntime guard sees current time.
    server_->BroadcastUpstreamJob(JobParams{
        .job_id = id,
        .prev_hash = std::string(64, '1'),
        .coinbase1 = "01000000010000000000000000000000000000000000000000000000000000000000"
                     "000000ffffffff20",
        .coinbase2 = "ffffffff0100f2052a010000001976a914000000000000000000000000000000000000"
                     "000088ac00000000",
        .version = "20000000",
        .nbits = kMainnetBits,
        .ntime = fmt::format("{:08x}", util::UnixSeconds(clock_.WallNow())),
        .clean_jobs = clean});
  }
  // Returns a copy under the lock, so the test thread can poll while server threads append.
  std::vector<ForwardedShare> Forwarded() {
    std::lock_guard lock(mu_);
    return forwarded_;
  }

  std::mutex mu_;
  std::vector<ForwardedShare> forwarded_;
  bool pool_accepts_ = true;
};

TEST_F(ProxyTest, EveryMinerHasItsOwnSliceAndSharesGoUpWithIt) {
  StartProxy();
  server_->SetUpstreamDifficulty(kPoolDiff);
  auto first = Connect();
  auto second = Connect();
  const wire::JSON result_1 = first->Subscribe().at("result");
  const wire::JSON result_2 = second->Subscribe().at("result");
  // Each subscription gets extranonce1 plus the next prefix from the pool. The extranonce2 size is
  // the pool's 8 bytes minus the 2-byte prefix, which gives the 6 checked below.
  EXPECT_EQ(result_1.at(1), "0a0b0c0d0001");
  EXPECT_EQ(result_2.at(1), "0a0b0c0d0002");
  EXPECT_EQ(result_2.at(2), 6);
  second->Authorize("rig2");
  PoolJob("pj1");
  ASSERT_FALSE(second->NextNotification("mining.notify").is_null());

  // Six extranonce2 bytes, as announced, and at least kPoolDiff, so the share qualifies for
  // forwarding.
  const MinedShareInfo share = Mine(*second, "pj1", kPoolDiff, 1e300, 6);
  ExpectTrue(SubmitShare(*second, share));
  ASSERT_TRUE(WaitUntil([&] { return Forwarded().size() == 1; }));
  const ForwardedShare up = Forwarded().front();
  EXPECT_EQ(up.job_id, "pj1");
  // The miner's prefix goes back in front: "0002" plus the miner's 12 hex digits is the pool's
  // full 8-byte extranonce2.
  EXPECT_EQ(up.extranonce2, "0002" + share.extranonce2);
  EXPECT_EQ(up.worker, "rig2");
  EXPECT_EQ(up.nonce, share.nonce);
  EXPECT_TRUE(WaitForLog("[SHARE-FWD] miner=rig2 ACCEPTED latency="));

  const auto diagnostics = ToJSON(server_->GetProxyDiagnostics());
  // Both sides go through ordered_json parse and dump, so formatting is normalised but key order
  // still has to match.
  EXPECT_EQ(
      diagnostics.dump(),
      nlohmann::ordered_json::parse(
          fmt::format(R"({{"sharesIn":1,"sharesValid":1,"sharesFwd":1,"sharesAccepted":1,)"
                      R"("sharesRejected":0,"sharesBelow":0,"sharesDupe":0,"sharesStale":0,)"
                      R"("upstreamDiff":{},"minerDiffs":{{"rig2":{}}},"minerDupes":{{"rig2":0}},)"
                      R"("minerAccepted":{{"rig2":1}}}})",
                      nlohmann::json(kPoolDiff).dump(), nlohmann::json(kPoolDiff).dump()))
          .dump());
}

// A job keeps the pool's difficulty of its time: a share on an older job is
// forwarded by that, one on a newer job under the new difficulty stays local.
TEST_F(ProxyTest, SharesAreJudgedByThePoolDifficultyOfTheirJob) {
  StartProxy({"0a0b0c0d", 6, 2, 0x1fffe000}, /*pool_accepts=*/false);
  server_->SetUpstreamDifficulty(kPoolDiff);
  auto miner = ConnectAuthorized();
  EXPECT_EQ(miner->NextDifficulty(), kPoolDiff) << "the pool's, from authorize on";
  PoolJob("old");
  ASSERT_FALSE(miner->NextNotification("mining.notify").is_null());
  // Raised after "old" was issued, so "old" keeps kPoolDiff and only "new" carries 1e9.
  server_->SetUpstreamDifficulty(1e9);
  EXPECT_EQ(miner->NextDifficulty(), 1e9);
  PoolJob("new", /*clean=*/false);

  // Judged by kPoolDiff, this share is forwarded; the pool refuses it, which counts as
  // shares_rejected.
  ExpectTrue(SubmitShare(*miner, Mine(*miner, "old", kPoolDiff, 1e300, 6)));
  // This share is valid locally, but in [kPoolDiff, 1e6) it is below the 1e9 of its job. It counts
  // in shares_below and stays local.
  ExpectTrue(SubmitShare(*miner, Mine(*miner, "new", kPoolDiff, 1e6, 6)));
  const std::string now = fmt::format("{:08x}", util::UnixSeconds(clock_.WallNow()));
  // An unknown job id is answered with error code 21 and counted as stale. That makes 3 shares in:
  // 2 valid, 1 forwarded, 1 below, 1 stale.
  EXPECT_EQ(miner->Submit("gone", "000000000001", now, "00000000").at("error").at("code"), 21);
  ASSERT_TRUE(WaitForLog("[SHARE-FWD] miner=rig1 REJECTED reason=\"low difficulty\""));
  const ProxyDiagnostics d = server_->GetProxyDiagnostics();
  EXPECT_EQ(d.shares_in, 3u);
  EXPECT_EQ(d.shares_valid, 2u);
  EXPECT_EQ(d.shares_fwd, 1u);
  EXPECT_EQ(d.shares_below, 1u);
  EXPECT_EQ(d.shares_rejected, 1u);
  EXPECT_EQ(d.shares_stale, 1u);
  EXPECT_EQ(Forwarded().size(), 1u);
  EXPECT_TRUE(HasLog("[SHARE-STALE] miner=rig1 job=\"gone\""));
}

// The upstream difficulty is still 0 here. The share is answered, yet nothing is forwarded, and it
// is not counted as below either.
TEST_F(ProxyTest, NothingIsForwardedBeforeThePoolSetsADifficulty) {
  StartProxy();
  auto miner = ConnectAuthorized();
  PoolJob("pj1");
  ASSERT_FALSE(miner->NextNotification("mining.notify").is_null());
  ExpectTrue(SubmitShare(*miner, Mine(*miner, "pj1", 1e-8, 1e300, 6)));
  EXPECT_TRUE(WaitForLog("upstreamDiff=0.00"));
  EXPECT_TRUE(Forwarded().empty());
  EXPECT_EQ(server_->GetProxyDiagnostics().shares_below, 0u);
}

TEST_F(ProxyTest, PoolDifficultyIsRelayedOnlyWhenItChanges) {
  StartProxy();
  auto miner = ConnectAuthorized();
  server_->SetUpstreamDifficulty(8192);
  EXPECT_EQ(miner->NextDifficulty(), 8192);
  EXPECT_TRUE(HasLog("[DIFF-RELAY] upstream pool diff: 0.0000 → 8192.0000"));
  // Repeating 8192 and then sending 0 produce no set_difficulty. The 0 leaves the stored value at
  // 8192.
  server_->SetUpstreamDifficulty(8192);
  server_->SetUpstreamDifficulty(0);
  EXPECT_TRUE(miner->NextNotification("mining.set_difficulty", kQuiet).is_null());
  EXPECT_EQ(server_->UpstreamDifficulty(), 8192);
  // A miner that authorises later starts at the pool's difficulty.
  auto late = Connect();
  late->Subscribe();
  // Consumes the start difficulty sent on subscribe. Only authorisation then brings the pool's
  // 8192.
  late->NextDifficulty();
  late->Authorize("rig2");
  EXPECT_EQ(late->NextDifficulty(), 8192);
}

TEST_F(ProxyTest, PoolReconnectSendsEveryMinerAwayAndNewOnesGetTheNewSpace) {
  StartProxy();
  auto first = ConnectAuthorized("rig1");
  auto second = ConnectAuthorized("rig2");
  auto idle = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 3; }));
  // A new extranonce1 sends client.reconnect to the authorised miners and closes all three
  // sessions, the idle one included, as the "kicking 3" log shows.
  server_->UpdateProxyState({"deadbeef", 6, 2, 0x1fffe000});
  EXPECT_FALSE(first->NextNotification("client.reconnect").is_null());
  EXPECT_FALSE(second->NextNotification("client.reconnect").is_null());
  EXPECT_TRUE(first->WaitClosed());
  EXPECT_TRUE(second->WaitClosed());
  EXPECT_TRUE(idle->WaitClosed());
  EXPECT_TRUE(HasLog("upstream reconnected — new EN1=deadbeef, kicking 3 miners to reconnect"));
  auto again = Connect();
  EXPECT_TRUE(again->Subscribe().at("result").at(1).get<std::string>().starts_with("deadbeef"));
}

// Without a prefix every miner would search the same work: one at a time.
TEST_F(ProxyTest, WithoutAPrefixTheSpaceServesOneMinerAtATime) {
  // A 0-byte prefix leaves one 1-byte slice. The first miner gets the bare extranonce1, and the
  // second connection is closed because the space is held.
  StartProxy({"0a0b0c0d", 1, 0, 0x1fffe000});
  auto first = Connect();
  EXPECT_EQ(first->Subscribe().at("result").at(1), "0a0b0c0d");
  EXPECT_TRUE(Connect()->WaitClosed());
  EXPECT_TRUE(WaitForLog("the pool's extranonce space is taken by connected miners"));
  first->Close();
  // Waiting for zero sessions ensures the first miner's slice is released before the next
  // subscription.
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 0; }));
  auto next = Connect();
  EXPECT_EQ(next->Subscribe().at("result").at(1), "0a0b0c0d");
}

TEST_F(ProxyTest, VersionRollingIsWhatThePoolAllows) {
  const struct {
    std::uint32_t pool_mask;
    wire::JSON expected;
  } cases[] = {
      {0x00ffe000, wire::JSON{{"version-rolling", true}, {"version-rolling.mask", "00ffe000"}}},
      {0, wire::JSON{{"version-rolling", false}}},
  };
  for (const auto& c : cases) {
    StartProxy({"0a0b0c0d", 6, 2, c.pool_mask});
    auto miner = Connect();
    // The miner asks for every bit (ffffffff). The answer carries the pool's mask, and a pool mask
    // of 0 turns version rolling off.
    const wire::JSON answer = miner->Call(
        "mining.configure", wire::JSON::array({wire::JSON::array({"version-rolling"}),
                                               wire::JSON{{"version-rolling.mask", "ffffffff"}}}));
    EXPECT_EQ(answer.at("result"), c.expected) << c.pool_mask;
    // Stopped so the next case can build a fresh server with its own mask.
    server_->Stop();
  }
}

}  // namespace
}  // namespace orefold::stratum::testing
