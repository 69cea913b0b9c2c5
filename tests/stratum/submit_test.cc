// mining.submit over real connections: normalisation, the ntime guard, the
// spam guard, counters and hooks, credited difficulty around a difficulty
// change, and block candidates handed to the node.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "server_fixture.h"

namespace orefold::stratum::testing {
namespace {

using ::testing::_;
using ::testing::Return;
using SubmitTest = ServerTest;

constexpr double kStart = 1e-8;  // the fixture's start difficulty

// Only the low 32 bits are kept, so a negative value wraps around instead of printing a sign.
std::string Hex32(std::int64_t value) {
  return fmt::format("{:08x}", static_cast<std::uint32_t>(value));
}

// A good share is credited at the start difficulty, and resending it is code 22.
TEST_F(SubmitTest, OutcomesAreAnsweredCountedAndReported) {
  StartServer();
  FeedTemplate();
  auto miner = ConnectAuthorized();
  const MinedShareInfo share = Mine(*miner, "1", kStart);
  ExpectTrue(SubmitShare(*miner, share));
  ExpectError(SubmitShare(*miner, share), 22, "duplicate share");
  // An unknown job gives code 21 with the held ids and is counted as stale.
  ExpectError(miner->Submit("ff", share.extranonce2, share.ntime, share.nonce), 21,
              R"(job not found: "ff" (available: [1]))");
  // A bad nonce gives code 20, counts as rejected and fires the rejection hook.
  const wire::JSON bad = miner->Submit("1", "00000099", share.ntime, "zzzzzzzz");
  EXPECT_EQ(bad.at("error").at("code"), 20);
  EXPECT_TRUE(bad.at("error").at("message").get<std::string>().starts_with(
      "build header: invalid nonce hex"));

  // The rejection hook is the last event, so waiting on it means the accepted event is already in
  // place.
  ASSERT_TRUE(events_.WaitFor([&] { return events_.rejected.size() == 1; }));
  {
    std::lock_guard lock(events_.mu);
    ASSERT_EQ(events_.accepted.size(), 1u);
    const AcceptedShare& accepted = events_.accepted[0];
    EXPECT_EQ(accepted.session_id, miner->SessionID());
    EXPECT_EQ(accepted.credited_difficulty, kStart);
    EXPECT_NEAR(accepted.share_difficulty, share.difficulty, share.difficulty * 1e-9);
    EXPECT_EQ(accepted.nonce, share.nonce);
    EXPECT_EQ(accepted.hash_hex, share.hash);
    // 160 hex characters make the 80-byte header.
    EXPECT_EQ(accepted.header_hex.size(), 160u);
    EXPECT_EQ(events_.rejected[0].second, bad.at("error").at("message"));
  }
  const std::vector<MinerInfo> sessions = server_->GetSessions();
  ASSERT_EQ(sessions.size(), 1u);
  // Only the malformed share counts as rejected and only the unknown job as stale; the duplicate
  // moves neither count.
  EXPECT_EQ(sessions[0].shares_accepted, 1u);
  EXPECT_EQ(sessions[0].shares_rejected, 1u);
  EXPECT_EQ(sessions[0].shares_stale, 1u);
  EXPECT_NEAR(sessions[0].best_difficulty, share.difficulty, share.difficulty * 1e-9);
  EXPECT_TRUE(WaitForLog("share REJECTED from rig1: build header: invalid nonce hex"));
  EXPECT_TRUE(HasLog("duplicate share from rig1 (job=\"1\" en2=" + share.extranonce2));
  EXPECT_TRUE(HasLog("stale share from rig1 (job=\"ff\")"));
}

TEST_F(SubmitTest, Extranonce2IsCutOrPaddedToFourBytes) {
  StartServer();
  FeedTemplate();
  auto miner = ConnectAuthorized();
  const NotifyFields job = JobFields("1");
  Digest any;
  // A target of all 0xff bytes lets any hash qualify.
  any.fill(0xff);
  const struct {
    const char* mined;
    const char* submitted;
  } cases[] = {{"12345678", "1234567890"}, {"00000abc", "abc"}, {"0000ABCD", "ABCD"}};
  for (const auto& c : cases) {
    const auto share = Grind(job, miner->Extranonce1(), c.mined, any);
    ASSERT_TRUE(share);
    ExpectTrue(miner->Submit("1", c.submitted, job.ntime, share->nonce));
    ASSERT_TRUE(events_.WaitFor([&] { return !events_.accepted.empty(); }));
    std::lock_guard lock(events_.mu);
    EXPECT_EQ(events_.accepted.back().hash_hex, DisplayHex(share->hash)) << c.submitted;
    events_.accepted.clear();
  }
  EXPECT_TRUE(HasLog("truncated en2 from 10 to 8 chars for rig1"));
  EXPECT_TRUE(HasLog("padded en2 to 00000abc for rig1"));
}

// After minimum-difficulty raises the session to 1, an empty extranonce2 share is still answered
// true but credited 0.
TEST_F(SubmitTest, EmptyExtranonce2IsCheckedShortAndCreditedNothing) {
  StartServer();
  FeedTemplate();
  auto miner = ConnectAuthorized();
  miner->Call("mining.configure",
              wire::JSON::array({wire::JSON::array({"minimum-difficulty"}),
                                 wire::JSON::object({{"minimum-difficulty.value", 1}})}));
  ExpectTrue(miner->Submit("1", "", JobFields("1").ntime, "00000000"));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));
  std::lock_guard lock(events_.mu);
  EXPECT_EQ(events_.accepted[0].credited_difficulty, 0);
}

TEST_F(SubmitTest, NTimeOutsideTheDriftIsRefusedBeforeValidation) {
  StartServer();
  FeedTemplate();
  auto miner = ConnectAuthorized();
  const std::int64_t now = util::UnixSeconds(clock_.WallNow());
  // ntime values up to 7200 s either side of the fixture wall clock pass the guard; these edge
  // shares are answered true.
  ExpectTrue(miner->Submit("1", "00000001", Hex32(now + 7200), "00000000"));
  ExpectTrue(miner->Submit("1", "00000002", Hex32(now - 7200), "00000000"));
  // One second past the limit is refused with code 20 and logged with the offset.
  ExpectError(miner->Submit("1", "00000003", Hex32(now + 7201), "00000000"), 20,
              "ntime out of range");
  ExpectError(miner->Submit("1", "00000004", Hex32(now - 7201), "00000000"), 20,
              "ntime out of range");
  EXPECT_TRUE(WaitForLog("share from rig1 rejected: ntime " + Hex32(now + 7201) +
                         " is 7201s from now (max ±7200s)"));
  // Seven characters skip the guard and fail in validation.
  const wire::JSON short_ntime = miner->Submit("1", "00000005", "1234567", "00000000");
  EXPECT_EQ(short_ntime.at("error").at("code"), 20);
  EXPECT_TRUE(
      short_ntime.at("error").at("message").get<std::string>().starts_with("build header: "));
  // Counters move after the answer; the rejection hook fires after them.
  ASSERT_TRUE(events_.WaitFor([&] { return events_.rejected.size() == 1; }));

  const std::vector<MinerInfo> sessions = server_->GetSessions();
  ASSERT_EQ(sessions.size(), 1u);
  // Refusals by the guard move no counter: 2 accepted are the edge shares, and 1 rejected is the
  // short ntime.
  EXPECT_EQ(sessions[0].shares_accepted, 2u);
  EXPECT_EQ(sessions[0].shares_rejected, 1u);
}

// With a window of 10 shares and threshold 0.5, 6 invalid shares in 10 ban the IP, while 5 do not.
TEST_F(SubmitTest, SpamGuardBansWhenInvalidSharesExceedTheThreshold) {
  Configure([](config::Settings& s) {
    s.Stratum.InvalidShareThreshold = 0.5;
    s.Stratum.InvalidShareWindow = 10;
  });
  StartServer();
  FeedTemplate();
  const std::string ntime = JobFields("1").ntime;
  const struct {
    const char* ip;
    int invalid;
    bool banned;
  } cases[] = {{"127.0.0.2", 6, true}, {"127.0.0.3", 5, false}};
  // One counter across all miners makes every extranonce2 unique, so no share is a duplicate.
  int en2 = 0;
  for (const auto& c : cases) {
    auto miner = Connect(c.ip);
    miner->Subscribe();
    miner->Authorize();
    for (int i = 0; i < 10 - c.invalid; ++i) {
      ExpectTrue(miner->Submit("1", Hex32(++en2), ntime, "00000000"));
    }
    for (int i = 0; i < c.invalid; ++i) miner->Submit("1", Hex32(++en2), ntime, "zz");
    // A ban does not end the session.
    ExpectTrue(miner->Submit("1", Hex32(++en2), ntime, "00000000"));
    // A new connection from a banned IP is closed at once, while one from an unbanned IP stays
    // open through the kQuiet wait.
    EXPECT_EQ(Connect(c.ip)->WaitClosed(kQuiet), c.banned) << c.ip;
  }
  EXPECT_TRUE(HasLog("invalid share threshold exceeded for rig1 — banning 127.0.0.2"));
  EXPECT_TRUE(HasLog("banned 127.0.0.2 for 10m0s: invalid share spam"));

  // A threshold of 0 turns the guard off, so 12 invalid shares still leave the IP able to connect.
  Configure([](config::Settings& s) { s.Stratum.InvalidShareThreshold = 0; });
  auto unguarded = Connect("127.0.0.4");
  unguarded->Subscribe();
  unguarded->Authorize();
  for (int i = 0; i < 12; ++i) unguarded->Submit("1", Hex32(++en2), ntime, "zz");
  EXPECT_FALSE(Connect("127.0.0.4")->WaitClosed(kQuiet));
}

TEST_F(SubmitTest, ShareBelowTheSessionDifficultyIsAcceptedWithoutCredit) {
  StartServer();
  FeedTemplate();
  auto miner = ConnectAuthorized();
  // A share mined between difficulty 0 and kStart is answered true but credited 0.
  const MinedShareInfo low = Mine(*miner, "1", 0, kStart);
  ExpectTrue(SubmitShare(*miner, low));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));
  std::lock_guard lock(events_.mu);
  EXPECT_EQ(events_.accepted[0].credited_difficulty, 0);
  EXPECT_LT(events_.accepted[0].share_difficulty, kStart);
}

// Jobs up to the one current at a difficulty change keep the old difficulty:
// the miner may still be hashing them.
TEST_F(SubmitTest, CreditFollowsTheJobCurrentAtTheDifficultyChange) {
  StartServer();
  FeedTemplate();
  FeedTemplate();  // job "2" is current
  auto miner = ConnectAuthorized();
  // 14 qualifying shares in 90 s (one per 6.4 s, target 15 s) raise the
  // difficulty to 2x on the first decision.
  for (int i = 0; i < 13; ++i) ExpectTrue(SubmitShare(*miner, Mine(*miner, "2", kStart)));
  clock_.Advance(std::chrono::seconds(90));
  ExpectTrue(SubmitShare(*miner, Mine(*miner, "2", kStart)));
  // NextDifficulty reads the set_difficulty that vardiff pushed after the fourteenth share.
  const double raised = miner->NextDifficulty();
  ASSERT_NEAR(raised, 2 * kStart, kStart * 1e-9);
  EXPECT_TRUE(WaitForLog("vardiff: rig1 difficulty -> 0.000000"));
  FeedTemplate();  // job "3", issued after the change
  EXPECT_FALSE(miner->NextNotification("mining.notify").is_null());

  // Shares between the old and new difficulty are credited with their own difficulty on jobs 1 and
  // 2, which were issued up to the change, and 0 on job 3, issued after it.
  const struct {
    const char* job;
    double min, max;
    bool credited;  // credited the share's difficulty, else 0
  } cases[] = {
      {"1", kStart, raised, true}, {"2", kStart, raised, true}, {"3", kStart, raised, false}};
  for (const auto& c : cases) {
    const std::size_t before = [&] {
      std::lock_guard lock(events_.mu);
      return events_.accepted.size();
    }();
    const MinedShareInfo share = Mine(*miner, c.job, c.min, c.max);
    ExpectTrue(SubmitShare(*miner, share));
    ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == before + 1; }));
    std::lock_guard lock(events_.mu);
    EXPECT_EQ(events_.accepted.back().credited_difficulty, c.credited ? share.difficulty : 0)
        << "job " << c.job;
  }
  // Above the new difficulty a share is credited with the new difficulty.
  ExpectTrue(SubmitShare(*miner, Mine(*miner, "3", 2 * raised)));
  // 14 shares before the change, 3 cases and this one make 18 accepted events.
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 18; }));
  std::lock_guard lock(events_.mu);
  // The credit here is the session difficulty, not the share's higher difficulty.
  EXPECT_EQ(events_.accepted.back().credited_difficulty, raised);
  ASSERT_EQ(events_.diff_changes.size(), 1u);
  EXPECT_EQ(events_.diff_changes[0].second, raised);
}

// kEasyBits makes the target easy enough that a share mined at kStart is also a block.
class BlockTest : public SubmitTest {
 protected:
  // Feeds two easy jobs (heights 100 and 101) and submits a block on the first.
  BlockEvent SubmitBlockShare() {
    StartServer();
    FeedTemplate(kEasyBits, 100);
    FeedTemplate(kEasyBits, 101);
    miner_ = ConnectAuthorized();
    share_ = Mine(*miner_, "1", kStart);
    ExpectTrue(SubmitShare(*miner_, share_));
    EXPECT_TRUE(events_.WaitFor([&] { return events_.blocks.size() == 1; }));
    std::lock_guard lock(events_.mu);
    // An empty BlockEvent is returned if no block event arrived, so the checks that follow fail.
    return events_.blocks.empty() ? BlockEvent{} : events_.blocks[0];
  }

  std::unique_ptr<MinerClient> miner_;
  MinedShareInfo share_;
};

TEST_F(BlockTest, NodeRejectionIsReportedWithTheJobsHeightRewardAndReason) {
  // The mocked node rejects the block with the message given.
  EXPECT_CALL(*node_, SubmitBlock(_, _))
      .WillOnce(Return(Status(std::unexpect, Error("block rejected: high-hash"))));
  const BlockEvent block = SubmitBlockShare();
  EXPECT_EQ(block.hash, share_.hash);
  // The height, 100, comes from job 1, the job the share was built on, not from job 2, which is
  // current.
  EXPECT_EQ(block.height, 100) << "the block was built on the first job, not the current one";
  EXPECT_FALSE(block.accepted);
  EXPECT_EQ(block.reject_reason, "block rejected: high-hash");
  EXPECT_EQ(block.worker, "rig1");
  EXPECT_EQ(block.session_id, miner_->SessionID());
  EXPECT_EQ(block.reward, 312500000);
  EXPECT_TRUE(HasLog("BLOCK CANDIDATE by rig1! Hash: " + share_.hash + " — submitting to node..."));
  EXPECT_TRUE(HasLog("block REJECTED by node: block rejected: high-hash"));
}

TEST_F(BlockTest, AcceptedBlockCarriesTheSharesHeader) {
  std::string submitted;
  EXPECT_CALL(*node_, SubmitBlock(_, _)).WillOnce([&](std::string_view hex, std::stop_token) {
    submitted = hex;
    return Status();
  });
  const BlockEvent block = SubmitBlockShare();
  EXPECT_TRUE(block.accepted);
  EXPECT_EQ(block.reject_reason, "");
  EXPECT_TRUE(HasLog("BLOCK ACCEPTED by node! Hash: " + share_.hash + " Height: 100"));
  std::lock_guard lock(events_.mu);
  // The hex sent to the node starts with the accepted share's header.
  EXPECT_TRUE(submitted.starts_with(events_.accepted[0].header_hex));
}

TEST_F(BlockTest, WithoutANodeTheCandidateIsReportedNotAccepted) {
  // Resetting node_ leaves the server with no node client, so the event is not accepted and
  // carries a non-empty reason.
  node_.reset();
  const BlockEvent block = SubmitBlockShare();
  EXPECT_FALSE(block.accepted);
  EXPECT_FALSE(block.reject_reason.empty());
  EXPECT_TRUE(HasLog("block candidate but no node client or block hex available"));
}

TEST_F(BlockTest, SlowNodeHoldsUpOnlyTheFindingMiner) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  EXPECT_CALL(*node_, SubmitBlock(_, _)).WillOnce([released](std::string_view, std::stop_token) {
    // The wait is capped at 20 s, so the mock returns even if release is never set.
    released.wait_for(std::chrono::seconds(20));
    return Status();
  });
  StartServer();
  FeedTemplate(kEasyBits);
  auto finder = ConnectAuthorized("finder");
  auto other = ConnectAuthorized("other");
  // The finder has its answer while the node is still busy.
  ExpectTrue(SubmitShare(*finder, Mine(*finder, "1", kStart)));
  ExpectTrue(other->Call("mining.extranonce.subscribe", wire::JSON::array()));
  // Below 2^-31 a hash misses the easy target: no second block.
  ExpectTrue(SubmitShare(*other, Mine(*other, "1", 0, 4e-10)));
  // The finder's own next request waits for the submission to end.
  const int id = finder->Request("mining.extranonce.subscribe", wire::JSON::array());
  // While the node call is still held, the finder's request gets no answer and no block event is
  // recorded.
  EXPECT_FALSE(finder->ReadLine(kQuiet));
  EXPECT_TRUE(events_.blocks.empty());
  // Releasing the node lets the held answer arrive and the block event follow.
  release.set_value();
  EXPECT_EQ(finder->ReadLine(),
            R"({"id":)" + std::to_string(id) + R"(,"result":true,"error":null})");
  EXPECT_TRUE(events_.WaitFor([&] { return events_.blocks.size() == 1; }));
}

}  // namespace
}  // namespace orefold::stratum::testing
