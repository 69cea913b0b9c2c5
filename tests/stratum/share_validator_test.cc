/*
 * Tests ShareValidator against jobs made by a real JobManager for the "btc" coin with a test
 * address and tag. The fixture creates one job from a shared template; Share fills a submission
 * with that job's id and ntime, ExpectError runs a validation that must fail, and MineBlock grinds
 * a nonce that meets the job's nbits target. The cases cover duplicate detection keyed by
 * extranonce1 plus the share fields, its cleanup by active job id, proxy mode that skips it, error
 * codes and messages for malformed shares or upstream jobs, version rolling, and full block
 * assembly with and without witness data.
 */
#include "stratum/share_validator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "chain/block_builder.h"
#include "chain/block_header.h"
#include "coin/coins.h"
#include "template_fixture.h"
#include "test_miner.h"

namespace orefold::stratum {
namespace {

using testing::FromHex;
using testing::ToHex;

// Most shares use this extranonce1, four bytes as hex.
constexpr const char* kEn1 = "0a0b0c0d";

class ShareValidatorTest : public ::testing::Test {
 protected:
  ShareValidatorTest() : manager_(coin::Get("btc"), testing::kBtcAddress, "/Orefold/") {
    // Jobs are created with an extranonce2 size of 4, and the result is dereferenced without a
    // check.
    job_ = *manager_.CreateJob(testing::SharedTemplate(2), 4);
  }

  ShareSubmission Share(std::string nonce = "00000000", std::string en2 = "00000000") const {
    ShareSubmission share;
    share.worker_name = "rig1";
    share.job_id = job_->id;
    share.extranonce2 = std::move(en2);
    share.ntime = job_->ntime;
    share.nonce = std::move(nonce);
    return share;
  }

  wire::StratumError ExpectError(ShareValidator& validator, const ShareSubmission& share,
                                 std::string_view en1 = kEn1) {
    auto result = validator.ValidateShare(en1, share);
    EXPECT_FALSE(result.has_value());
    // An empty StratumError is returned on unexpected success, so the caller's checks fail instead
    // of reading a missing error.
    return result.has_value() ? wire::StratumError{} : result.error();
  }

  testing::MinedShare MineBlock(std::string_view en2 = "00000000") const {
    // The job is encoded as a notify line and parsed back, so grinding uses exactly the fields a
    // miner would see.
    const auto notify = testing::ParseNotifyLine(EncodeJobNotification(*job_, true));
    auto mined = testing::Grind(notify, kEn1, en2, testing::TargetFromBits(notify.nbits));
    EXPECT_TRUE(mined.has_value());
    return *mined;
  }

  JobManager manager_;
  JobPtr job_;
};

TEST_F(ShareValidatorTest, UnknownJobListsTheJobsHeld) {
  ShareValidator validator(manager_, false);
  // A second job is added so the error lists two held ids; their order is not fixed, so both
  // orders pass.
  ASSERT_TRUE(manager_.CreateJob(testing::SharedTemplate(0), 4).has_value());
  ShareSubmission share = Share();
  share.job_id = "zz";
  const wire::StratumError error = ExpectError(validator, share);
  EXPECT_EQ(error.code, 21);
  EXPECT_TRUE(error.message == "job not found: \"zz\" (available: [1 2])" ||
              error.message == "job not found: \"zz\" (available: [2 1])")
      << error.message;
}

TEST_F(ShareValidatorTest, RepeatedShareIsADuplicateInSoloMode) {
  ShareValidator validator(manager_, false);
  ASSERT_TRUE(validator.ValidateShare(kEn1, Share("0000abcd")).has_value());
  EXPECT_EQ(ExpectError(validator, Share("0000abcd")).code, 22);
  // The same bytes in other letter case are the same work.
  EXPECT_EQ(ExpectError(validator, Share("0000ABCD")).message, "duplicate share");
}

// The same fields under another extranonce1 build another coinbase and hash, so they are accepted;
// repeating the second submission is then code 22.
TEST_F(ShareValidatorTest, SameFieldsFromAnotherExtranonce1AreNotDuplicates) {
  ShareValidator validator(manager_, false);
  auto first = validator.ValidateShare("0a0b0c0d", Share());
  auto second = validator.ValidateShare("0a0b0c0e", Share());
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->hash, second->hash);  // different coinbases, different work
  EXPECT_EQ(ExpectError(validator, Share(), "0a0b0c0e").code, 22);
}

// Eight threads submit the same 50 nonces, 0 to 49 in the last byte, so each nonce is accepted
// once and the total is 50.
TEST_F(ShareValidatorTest, RacingRepeatsAreAcceptedExactlyOnce) {
  ShareValidator validator(manager_, false);
  std::atomic<int> accepted{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (validator.ValidateShare(kEn1, Share(ToHex(testing::ByteVec{0, 0, 0, std::uint8_t(i)}))))
          ++accepted;
        // Cleaning with the active ids, which still include job_, must keep job_'s entries in
        // place.
        if (i % 10 == 0) validator.CleanDuplicates(manager_.ActiveJobIDs());
      }
    });
  }
  // Clearing the jthread vector joins every thread before the count is read.
  threads.clear();
  EXPECT_EQ(accepted.load(), 50);
}

TEST_F(ShareValidatorTest, ProxyModeSkipsTheDuplicateCheck) {
  ShareValidator validator(manager_, true);
  EXPECT_TRUE(validator.ValidateShare(kEn1, Share()).has_value());
  EXPECT_TRUE(validator.ValidateShare(kEn1, Share()).has_value());
}

// A share that fails validation with code 20 is still recorded, so sending it again reports code
// 22.
TEST_F(ShareValidatorTest, FailedShareStillCountsAsSeen) {
  ShareValidator validator(manager_, false);
  EXPECT_EQ(ExpectError(validator, Share("abcdef")).code, 20);
  EXPECT_EQ(ExpectError(validator, Share("abcdef")).code, 22);
}

// CleanDuplicates keeps entries for the listed job ids and drops the rest, so an empty list
// forgets all of them.
TEST_F(ShareValidatorTest, CleanDuplicatesForgetsInactiveJobs) {
  ShareValidator validator(manager_, false);
  ASSERT_TRUE(validator.ValidateShare(kEn1, Share()).has_value());
  const std::vector<std::string> with_job{job_->id};
  validator.CleanDuplicates(with_job);
  EXPECT_EQ(ExpectError(validator, Share()).code, 22);
  validator.CleanDuplicates({});
  EXPECT_TRUE(validator.ValidateShare(kEn1, Share()).has_value());
}

TEST_F(ShareValidatorTest, MalformedFieldsAreCode20) {
  // Proxy mode stops repeated default fields from turning into code-22 duplicates.
  ShareValidator validator(manager_, true);
  const std::size_t cb1 = job_->coinbase1.size(), cb2 = job_->coinbase2.size();
  ShareSubmission bad_ntime = Share();
  bad_ntime.ntime = "1234";
  ShareSubmission bad_both = Share("zz");
  bad_both.ntime = "xx";
  const struct {
    ShareSubmission share;
    std::string message;
  } cases[] = {
      {Share("abcdef"), "build header: invalid nonce length: got 3 bytes, want 4"},
      {Share("0000000g"), "build header: invalid nonce hex: "},
      {bad_ntime, "build header: invalid ntime length: got 2 bytes, want 4"},
      {bad_both, "build header: invalid ntime hex: "},
      {Share("00000000", "000"), "invalid coinbase hex (cb1=" + std::to_string(cb1) +
                                     " en1=8 en2=3 cb2=" + std::to_string(cb2) +
                                     " total=" + std::to_string(cb1 + 11 + cb2) + "): "},
  };
  // Hex errors end with decoder detail, so only the prefix is compared.
  for (const auto& c : cases) {
    const wire::StratumError error = ExpectError(validator, c.share);
    EXPECT_EQ(error.code, 20) << c.message;
    EXPECT_TRUE(error.message.starts_with(c.message)) << error.message;
  }
}

// RegisterUpstreamJob takes jobs with bad fields, and the flaw shows up only when a share is
// validated against them, as a code-20 build header error.
TEST_F(ShareValidatorTest, MalformedUpstreamJobIsAnErrorNotACrash) {
  ShareValidator validator(manager_, true);
  Job short_version = *job_;
  short_version.id = "up1";
  short_version.version = "2000";
  Job bad_branch = *job_;
  bad_branch.id = "up2";
  bad_branch.merkle_branches = {"abcd"};
  const struct {
    Job job;
    const char* message;
  } cases[] = {
      {short_version, "build header: invalid job version length: got 2 bytes, want 4"},
      {bad_branch, "build header: merkle branch: "},
  };
  for (const auto& c : cases) {
    manager_.RegisterUpstreamJob(c.job);
    ShareSubmission share = Share();
    share.job_id = c.job.id;
    const wire::StratumError error = ExpectError(validator, share);
    EXPECT_EQ(error.code, 20);
    EXPECT_TRUE(error.message.starts_with(c.message)) << error.message;
  }
}

// The header version is the job version with the bits inside the mask taken from the submitted
// version bits; the expected values show the job version as 0x20000000.
TEST_F(ShareValidatorTest, VersionRollingInTheHeader) {
  const chain::Hash256 root{};
  const struct {
    std::uint32_t mask;
    const char* bits;
    const char* version_le;
  } cases[] = {
      {0x1fffe000, "00004000", "00400020"},
      {0x1fffe000, "20004000", "00400020"},  // the full rolled version works too
      {0x1fffe000, "e0000000", "00000020"},  // bits outside the mask are ignored
      {0, "00004000", "00000020"},           // no rolling negotiated
      {0x1fffe000, "", "00000020"},
      {0x1fffe000, "4000", "00000020"},  // malformed bits are ignored
      {0x1fffe000, "zz004000", "00000020"},
  };
  for (const auto& c : cases) {
    auto header =
        chain::BuildBlockHeader(job_->binary.header, root, job_->ntime, "00000000", c.mask, c.bits);
    ASSERT_TRUE(header.has_value());
    // The first four header bytes are the version in little-endian order.
    EXPECT_EQ(ToHex(header->data(), 4), c.version_le) << c.bits;
  }
}

// The result's header is 80 bytes of hex with the nonce in the last four bytes, little-endian, so
// 01020304 appears there as 04030201.
TEST_F(ShareValidatorTest, ResultDescribesTheHeaderAsHashed) {
  ShareValidator validator(manager_, false);
  auto result = validator.ValidateShare(kEn1, Share("01020304"));
  ASSERT_TRUE(result.has_value());
  const testing::ByteVec header = FromHex(result->header);
  ASSERT_EQ(header.size(), 80u);
  EXPECT_EQ(ToHex(testing::ByteVec(header.begin() + 76, header.end())), "04030201");
  const testing::Digest hash = testing::Sha256d(header);
  // The hash is the display hex of the double SHA-256 of that header, and block_found holds
  // exactly when that hash meets the nbits target.
  EXPECT_EQ(result->hash, testing::DisplayHex(hash));
  EXPECT_TRUE(result->valid);
  EXPECT_EQ(result->block_found, testing::HashMeets(hash, testing::TargetFromBits(job_->nbits)));
}

TEST_F(ShareValidatorTest, BlockCandidateCarriesTheAssembledBlock) {
  ShareValidator validator(manager_, false);
  const testing::MinedShare mined = MineBlock();
  auto result = validator.ValidateShare(kEn1, Share(mined.nonce));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->block_found);
  EXPECT_EQ(result->block_hash, testing::DisplayHex(mined.hash));
  // The block hex is the header followed by the one-byte transaction count 03.
  EXPECT_TRUE(result->block_hex.starts_with(ToHex(mined.header) + "03"));
}

// Transaction data that will not decode stops block assembly, yet the share is still reported as a
// found block with empty block_hex.
TEST_F(ShareValidatorTest, BlockThatCannotBeAssembledIsStillFound) {
  chain::BlockTemplate tpl = testing::MakeTemplate(1);
  tpl.transactions[0].data = "not hex";
  job_ = *manager_.CreateJob(std::make_shared<const chain::BlockTemplate>(tpl), 4);
  ShareValidator validator(manager_, false);
  auto result = validator.ValidateShare(kEn1, Share(MineBlock().nonce));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->block_found);
  EXPECT_TRUE(result->block_hex.empty());
}

TEST_F(ShareValidatorTest, FullBlockLayoutWithAndWithoutWitness) {
  const testing::ByteVec coinbase = FromHex(job_->coinbase1 + kEn1 + "00000000" + job_->coinbase2);
  chain::BlockHeader header{};
  header[0] = 0x42;
  std::string txs;
  for (const auto& tx : job_->block_template->transactions) txs += tx.data;
  const std::string head = ToHex(header.data(), header.size()) + "03";
  const std::string cb = ToHex(coinbase);

  const chain::BlockTemplate& tpl = *job_->block_template;
  EXPECT_EQ(chain::BuildFullBlock(tpl, false, coinbase, header).value(), head + cb + txs);

  // The segwit coinbase inserts the 0001 marker and flag after the 4-byte version, and one witness
  // stack of one 32-byte item before the 4-byte locktime.
  const std::string witness_cb = cb.substr(0, 8) + "0001" + cb.substr(8, cb.size() - 16) + "0120" +
                                 std::string(64, '0') + cb.substr(cb.size() - 8);
  EXPECT_EQ(chain::BuildFullBlock(tpl, job_->segwit, coinbase, header).value(),
            head + witness_cb + txs);

  chain::BlockTemplate broken = tpl;
  // Bad hex in a template transaction makes BuildFullBlock return an error beginning "decode tx:
  // ".
  broken.transactions[1].data = "0g";
  auto block = chain::BuildFullBlock(broken, job_->segwit, coinbase, header);
  ASSERT_FALSE(block.has_value());
  EXPECT_TRUE(block.error().Message().starts_with("decode tx: ")) << block.error().Message();
}

}  // namespace
}  // namespace orefold::stratum
