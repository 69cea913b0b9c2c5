/*
 * Checks that JobManager builds jobs correctly and keeps a bounded job table. CreateJob turns a
 * shared block template into a Job whose coinbase is split in two around an 8-byte extranonce gap,
 * whose merkle branches come from the template's transactions, and whose id counts up in hex. The
 * tests compare those fields byte for byte, or join the two halves through CoinbaseOf to read the
 * script and outputs. RegisterUpstreamJob stores jobs built elsewhere under their own ids in the
 * same table. The payout address can change between CreateJob calls, and a failed call still uses
 * up an id.
 */
#include "stratum/job_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "coin/coins.h"
#include "template_fixture.h"
#include "test_miner.h"

namespace orefold::stratum {
namespace {

using testing::ByteVec;
using testing::FromHex;
using testing::kBtcAddress;
using testing::kBtcScriptHex;
using testing::SharedTemplate;
using testing::ToHex;

constexpr const char* kTagHex = "2f4f7265666f6c642f";  // "/Orefold/"

// Every test passes 4 as CreateJob's second argument. A failure is recorded as a non-fatal test
// failure showing the error text, and the helper then returns null, so callers check the pointer
// before using it.
JobPtr MustCreate(JobManager& manager, std::shared_ptr<const chain::BlockTemplate> tpl) {
  auto job = manager.CreateJob(std::move(tpl), 4);
  EXPECT_TRUE(job.has_value()) << job.error().Message();
  return job ? *job : nullptr;
}

// Puts the fixed 8 bytes 0011223344556677 into the extranonce gap and parses the joined hex as a
// transaction; those same bytes show up at the end of script_sig in later tests.
testing::CoinbaseView CoinbaseOf(const Job& job) {
  return testing::ReadCoinbase(FromHex(job.coinbase1 + "0011223344556677" + job.coinbase2), 0);
}

TEST(JobManagerTest, CoinbaseHalvesByteForByte) {
  JobManager manager(coin::Get("btc"), kBtcAddress, "/Orefold/");
  const JobPtr job = MustCreate(manager, SharedTemplate(0));
  ASSERT_TRUE(job);
  // coinbase1 holds the version, one input with a zero previous outpoint, and script length 0x15 =
  // 21 bytes. Those bytes are the 4-byte height push, the 9-byte tag and the 8 extranonce bytes;
  // the extranonce itself belongs to neither half.
  EXPECT_EQ(job->coinbase1,
            "02000000"
            "01" +
                std::string(64, '0') +
                "ffffffff"
                "15"
                "0340d10c" +
                kTagHex);
  const std::string commitment =
      "6a24aa21a9ede2f61c3f71d1defd3fa999dfa36953755c690689799962b48bebd836974e8cf9";
  // coinbase2 holds the input's sequence, then two outputs: the payout with a 0x19 = 25-byte
  // script, and a zero-value output whose 0x26 = 38-byte script is 6 prefix bytes plus a 32-byte
  // commitment. The lock time comes last.
  EXPECT_EQ(job->coinbase2, std::string("ffffffff"
                                        "02"
                                        "205fa01200000000"
                                        "19") +
                                kBtcScriptHex +
                                "0000000000000000"
                                "26" +
                                commitment + "00000000");
}

TEST(JobManagerTest, HeaderFieldsInNotifyForm) {
  JobManager manager(coin::Get("btc"), kBtcAddress, "/Orefold/");
  const JobPtr job = MustCreate(manager, SharedTemplate(0));
  ASSERT_TRUE(job);
  // Header fields are hex strings in mining.notify form. The id is "1" because this is the
  // manager's first job, and the final true passed to EncodeJobNotification ends the params. The
  // branch list is empty because the template has no transactions.
  EXPECT_EQ(job->version, "20000000");
  EXPECT_EQ(job->ntime, "6553f100");
  EXPECT_EQ(job->nbits, "207fffff");
  EXPECT_EQ(job->prev_hash, "7777777766666666555555554444444433333333222222221111111100000000");
  EXPECT_TRUE(job->segwit);
  EXPECT_EQ(EncodeJobNotification(*job, true),
            "{\"id\":null,\"method\":\"mining.notify\",\"params\":[\"1\",\"" + job->prev_hash +
                "\",\"" + job->coinbase1 + "\",\"" + job->coinbase2 +
                "\",[],\"20000000\",\"207fffff\",\"6553f100\",true]}\n");
}

TEST(JobManagerTest, TagIsCutTo80Bytes) {
  JobManager manager(coin::Get("btc"), kBtcAddress, std::string(100, 'x'));
  const JobPtr job = MustCreate(manager, SharedTemplate(0));
  ASSERT_TRUE(job);
  const testing::CoinbaseView coinbase = CoinbaseOf(*job);
  // The 100-byte tag is cut to 80 bytes, so script_sig is 4 bytes of height push, 80 tag bytes and
  // 8 extranonce bytes, 92 in all.
  EXPECT_EQ(coinbase.script_sig.size(), 4u + 80u + 8u);
  EXPECT_EQ(ToHex(coinbase.script_sig), "0340d10c" + ToHex(ByteVec(80, 'x')) + "0011223344556677");
}

TEST(JobManagerTest, MerkleBranchesFromTemplateTxids) {
  JobManager manager(coin::Get("btc"), kBtcAddress, "");
  const auto tpl = SharedTemplate(3);
  const JobPtr job = MustCreate(manager, tpl);
  ASSERT_TRUE(job);
  // Txids are recomputed from each transaction's raw data as double SHA-256, in internal byte
  // order.
  std::vector<std::string> internal;
  for (const auto& tx : tpl->transactions)
    internal.push_back(ToHex(testing::Sha256d(FromHex(tx.data))));
  // The leaves are [coinbase, t0, t1, t2]. The coinbase's sibling is t0 at the first level and
  // hash(t1‖t2) at the next, which gives the two expected branches.
  const ByteVec pair = FromHex(internal[1] + internal[2]);
  EXPECT_EQ(job->merkle_branches,
            (std::vector<std::string>{internal[0], ToHex(testing::Sha256d(pair))}));

  const JobPtr single = MustCreate(manager, SharedTemplate(1));
  ASSERT_TRUE(single);
  // A one-transaction template needs only t0, which is the same first transaction as in the
  // three-transaction template.
  EXPECT_EQ(single->merkle_branches, std::vector<std::string>{internal[0]});
}

TEST(JobManagerTest, MandatoryOutputsAfterThePayout) {
  const coin::CoinDef& xec = coin::Get("xec");
  JobManager manager(xec, testing::kXecAddress, "/Orefold/");
  chain::BlockTemplate tpl = testing::MakeTemplate(0);
  // The fund output brings its own script, while the staking output gives only an address, so its
  // script has to be built from that address.
  chain::MandatoryOutput fund{
      {}, 100000, chain::PayoutScript{"a914" + std::string(40, '1') + "87"}};
  chain::MandatoryOutput staking{{testing::kXecAddress}, 50000, std::nullopt};
  tpl.coinbase_txn = chain::CoinbaseTxnInfo{fund, staking};
  const JobPtr job = MustCreate(manager, std::make_shared<const chain::BlockTemplate>(tpl));
  ASSERT_TRUE(job);

  const testing::CoinbaseView coinbase = CoinbaseOf(*job);
  ASSERT_EQ(coinbase.outputs.size(), 3u);  // no witness commitment on this coin
  // The payout receives the template's coinbase value minus every mandatory output: 312500000 −
  // 100000 − 50000 = 312350000. The mandatory outputs then follow in template order.
  EXPECT_EQ(coinbase.outputs[0].first, 312500000 - 100000 - 50000);
  EXPECT_EQ(ToHex(coinbase.outputs[0].second), testing::kXecScriptHex);
  EXPECT_EQ(coinbase.outputs[1].first, 100000);
  EXPECT_EQ(ToHex(coinbase.outputs[1].second), "a914" + std::string(40, '1') + "87");
  EXPECT_EQ(coinbase.outputs[2].first, 50000);
  EXPECT_EQ(ToHex(coinbase.outputs[2].second), testing::kXecScriptHex);
  EXPECT_FALSE(job->segwit);
}

TEST(JobManagerTest, CreateJobErrors) {
  chain::BlockTemplate no_script = testing::MakeTemplate(0);
  no_script.coinbase_txn = chain::CoinbaseTxnInfo{chain::MandatoryOutput{}, std::nullopt};
  chain::BlockTemplate no_staking_script = testing::MakeTemplate(0);
  no_staking_script.coinbase_txn = chain::CoinbaseTxnInfo{std::nullopt, chain::MandatoryOutput{}};
  chain::BlockTemplate bad_txid = testing::MakeTemplate(1);
  // Each case builds its own manager and checks only the start of the error text. An empty address
  // fails before any coinbase is built, MandatoryOutput{} has neither script nor address, and "zz"
  // is not hex.
  bad_txid.transactions[0].txid = "zz";
  const struct {
    const char* coin;
    const char* address;
    chain::BlockTemplate tpl;
    std::string message_start;
  } cases[] = {
      {"btc", "", testing::MakeTemplate(0), "payout address not configured"},
      {"btc", "not-an-address", testing::MakeTemplate(0), "build coinbase: address to script: "},
      {"xec", testing::kXecAddress, no_script,
       "build coinbase: miner fund script: no script or address available for mandatory output"},
      {"xec", testing::kXecAddress, no_staking_script,
       "build coinbase: staking reward script: no script or address available"},
      {"btc", kBtcAddress, bad_txid, "decode txid: "},
  };
  for (const auto& c : cases) {
    JobManager manager(coin::Get(c.coin), c.address, "/Orefold/");
    auto job = manager.CreateJob(std::make_shared<const chain::BlockTemplate>(c.tpl), 4);
    ASSERT_FALSE(job.has_value()) << c.message_start;
    EXPECT_TRUE(job.error().Message().starts_with(c.message_start)) << job.error().Message();
  }
}

TEST(JobManagerTest, IdsCountInHexAndFailuresConsumeThem) {
  JobManager manager(coin::Get("btc"), kBtcAddress, "/Orefold/");
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) {
    // The failed call at i == 3 uses up id 4. Sixteen calls therefore yield fifteen ids, and the
    // sixteenth call gets 16, written as hex "10".
    if (i == 3) {
      manager.SetPayoutAddress("bad");
      EXPECT_FALSE(manager.CreateJob(SharedTemplate(0, 100 + i), 4).has_value());
      manager.SetPayoutAddress(kBtcAddress);
      continue;
    }
    ids.push_back(MustCreate(manager, SharedTemplate(0, 100 + i))->id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "5", "6", "7", "8", "9", "a", "b", "c",
                                           "d", "e", "f", "10"}));
}

TEST(JobManagerTest, EleventhJobEvictsTheOldest) {
  JobManager manager(coin::Get("btc"), kBtcAddress, "/Orefold/");
  const JobPtr first = MustCreate(manager, SharedTemplate(0));
  for (int i = 0; i < 10; ++i) MustCreate(manager, SharedTemplate(0));
  // Eleven calls hand out ids 1 through b. The table keeps kMaxJobs of them and drops the oldest,
  // id 1, yet the JobPtr held in first still reads the evicted job.
  EXPECT_EQ(manager.GetJob("1"), nullptr);
  EXPECT_NE(manager.GetJob("2"), nullptr);
  EXPECT_NE(manager.GetJob("b"), nullptr);
  EXPECT_EQ(manager.ActiveJobIDs().size(), JobManager::kMaxJobs);
  EXPECT_EQ(first->id, "1");  // still usable by whoever holds it
}

TEST(JobManagerTest, UpstreamJobsAreStoredAsGivenAndReplacedByID) {
  JobManager manager(coin::Get("btc"), "", "/Orefold/");
  Job job;
  job.id = "A:77";
  job.real_job_id = "77";
  job.coinbase1 = "AbCd";
  job.segwit = true;
  job.block_template = SharedTemplate(0);
  const JobPtr first = manager.RegisterUpstreamJob(job);
  // Registering the same id again replaces the entry with a new object instead of editing the
  // stored one, so first keeps its old coinbase1.
  job.coinbase1 = "ef";
  const JobPtr second = manager.RegisterUpstreamJob(job);
  EXPECT_EQ(manager.GetJob("A:77"), second);
  EXPECT_EQ(second->coinbase1, "ef");
  EXPECT_EQ(first->coinbase1, "AbCd");
  EXPECT_GT(second->seq, first->seq);
  // The stored copy gets a higher seq, and its block_template and segwit come back cleared even
  // though the input set them. CleanJobs empties upstream jobs too.
  EXPECT_EQ(second->block_template, nullptr);
  EXPECT_FALSE(second->segwit);
  EXPECT_EQ(manager.ActiveJobIDs(), std::vector<std::string>{"A:77"});
  manager.CleanJobs();
  EXPECT_TRUE(manager.ActiveJobIDs().empty());
}

TEST(JobManagerTest, OnePoolsJobsNeverEvictTheOtherPoolsCurrentJob) {
  JobManager manager(coin::Get("btc"), "", "/Orefold/");
  const auto pool_job = [&](const std::string& pool, int n) {
    Job job;
    job.id = pool + ":" + std::to_string(n);
    job.source_pool = pool;
    return manager.RegisterUpstreamJob(job);
  };
  pool_job("A", 1);
  // Pool B registers three times kMaxJobs jobs after pool A's single job. B's early jobs such as
  // B:20 are evicted, but A:1 stays and still counts as one of the kMaxJobs entries.
  for (int n = 1; n <= 3 * static_cast<int>(JobManager::kMaxJobs); ++n) pool_job("B", n);
  EXPECT_NE(manager.GetJob("A:1"), nullptr) << "pool A's current job stays";
  EXPECT_NE(manager.GetJob("B:30"), nullptr);
  EXPECT_EQ(manager.GetJob("B:20"), nullptr);
  EXPECT_EQ(manager.ActiveJobIDs().size(), JobManager::kMaxJobs);
}

TEST(JobManagerTest, PayoutAddressChangesAtRunTime) {
  JobManager manager(coin::Get("btc"), "", "");
  // With an empty payout address CreateJob fails. After SetPayoutAddress, the next job pays the
  // new address's script in output 0.
  EXPECT_FALSE(manager.CreateJob(SharedTemplate(0), 4).has_value());
  manager.SetPayoutAddress(kBtcAddress);
  EXPECT_EQ(manager.PayoutAddress(), kBtcAddress);
  const JobPtr job = MustCreate(manager, SharedTemplate(0));
  ASSERT_TRUE(job);
  EXPECT_EQ(ToHex(CoinbaseOf(*job).outputs[0].second), kBtcScriptHex);
}

}  // namespace
}  // namespace orefold::stratum
