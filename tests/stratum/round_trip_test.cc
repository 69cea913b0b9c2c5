// A job goes out as "mining.notify", an independent miner (test_miner.h)
// builds the coinbase and header from its fields and grinds a nonce, the
// validator checks the share and assembles the block, and the block is
// checked: by hand here, and by fakenode's submitblock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "coin/coins.h"
#include "node/client.h"
#include "stratum/job_manager.h"
#include "stratum/share_validator.h"
#include "support/fakenode_process.h"
#include "template_fixture.h"
#include "test_miner.h"

namespace orefold::stratum {
namespace {

using testing::ByteVec;
using testing::Digest;
using testing::FromHex;
using testing::ToHex;

// Nine characters; the block check copies exactly 9 bytes of it into the expected scriptSig.
constexpr const char* kTag = "/Orefold/";
// kEn1 and kEn2 must appear verbatim at the end of the coinbase scriptSig, after the height push
// and kTag.
constexpr const char* kEn1 = "01a2b3c4";
constexpr const char* kEn2 = "0000002a";

struct Mined {
  testing::MinedShare share;
  ShareResult result;
};

// Miner side and server side of one block: notify out, share back.
Mined MineAndValidate(JobManager& manager, const JobPtr& job) {
  const auto notify = testing::ParseNotifyLine(EncodeJobNotification(*job, true));
  // The share is ground against the block target from nbits, so a valid share is also a found
  // block.
  auto share = testing::Grind(notify, kEn1, kEn2, testing::TargetFromBits(notify.nbits));
  EXPECT_TRUE(share.has_value());
  if (!share) return {};

  ShareValidator validator(manager, false);
  const ShareSubmission submission{"rig1", notify.job_id, kEn2, notify.ntime, share->nonce, "", 0};
  auto result = validator.ValidateShare(kEn1, submission);
  EXPECT_TRUE(result.has_value()) << result.error().Text();
  // On a validation failure, the default ShareResult has block_found false, so the caller's ASSERT
  // stops the test.
  if (!result) return {*share, {}};
  return {*share, *result};
}

// BIP34 height push, written out independently of the server's code.
ByteVec HeightPushOf(std::int64_t height) {
  // Heights 1 to 16 use a single opcode 0x50+height. Other heights are a length byte followed by
  // little-endian bytes. If the top byte has its high bit set, a 0 is appended so the number is
  // not negative. For example, 100 becomes {01 64}, 128 becomes {02 80 00}, and 0 becomes {00}.
  if (height >= 1 && height <= 16) return {static_cast<std::uint8_t>(0x50 + height)};
  ByteVec number;
  for (std::int64_t rest = height; rest > 0; rest /= 256) {
    number.push_back(static_cast<std::uint8_t>(rest % 256));
  }
  if (!number.empty() && number.back() >= 0x80) number.push_back(0);
  number.insert(number.begin(), static_cast<std::uint8_t>(number.size()));
  return number;
}

// Checks the block by reading it back, with the template as the only other input.
void ExpectValidBlock(const std::string& block_hex, const chain::BlockTemplate& tpl,
                      const ByteVec& payout_script, bool segwit) {
  const ByteVec block = FromHex(block_hex);
  ASSERT_GE(block.size(), 80u);
  const ByteVec header(block.begin(), block.begin() + 80);
  // The 80-byte header's double SHA-256 must meet the template's own target.
  EXPECT_TRUE(testing::HashMeets(testing::Sha256d(header), testing::TargetFromBits(tpl.bits)));

  std::size_t offset = 80;
  // The transaction count includes the coinbase, hence the +1.
  ASSERT_EQ(testing::ReadCompactSize(block, offset), tpl.transactions.size() + 1);
  const testing::CoinbaseView coinbase = testing::ReadCoinbase(block, offset);
  offset += coinbase.size;

  // The coinbase txid hashes its serialisation without witness data.
  std::vector<Digest> txids{testing::Sha256d(coinbase.legacy)};
  std::string rest;
  for (const auto& tx : tpl.transactions) {
    Digest id;
    const ByteVec display = FromHex(tx.txid);
    // Template txids are display hex, so they are reversed into internal byte order before the
    // merkle root.
    std::reverse_copy(display.begin(), display.end(), id.begin());
    txids.push_back(id);
    rest += tx.data;
  }
  EXPECT_EQ(ToHex(testing::MerkleRoot(txids)),
            ToHex(ByteVec(header.begin() + 36, header.begin() + 68)));
  // Everything after the coinbase must be the template's transactions, byte for byte and in
  // template order.
  EXPECT_EQ(ToHex(ByteVec(block.begin() + offset, block.end())), rest);

  ASSERT_FALSE(coinbase.outputs.empty());
  EXPECT_EQ(coinbase.outputs[0].second, payout_script);
  const std::string expected_script =
      ToHex(HeightPushOf(tpl.height)) + ToHex(ByteVec(kTag, kTag + 9)) + kEn1 + kEn2;
  EXPECT_EQ(ToHex(coinbase.script_sig), expected_script);
  if (segwit) {
    ASSERT_EQ(coinbase.witness.size(), 1u);
    // A SegWit coinbase carries one witness item of 32 zero bytes.
    EXPECT_EQ(coinbase.witness[0], ByteVec(32, 0));
  } else {
    EXPECT_TRUE(coinbase.witness.empty());
  }
}

TEST(RoundTripTest, SegWitBlockFromATemplate) {
  JobManager manager(coin::Get("btc"), testing::kBtcAddress, kTag);
  const auto tpl = testing::SharedTemplate(5);
  const JobPtr job = manager.CreateJob(tpl, 4).value();
  const Mined mined = MineAndValidate(manager, job);
  ASSERT_TRUE(mined.result.block_found);
  EXPECT_EQ(mined.result.header, ToHex(mined.share.header));
  ExpectValidBlock(mined.result.block_hex, *tpl, FromHex(testing::kBtcScriptHex), true);
}

TEST(RoundTripTest, LegacyBlockForACoinWithoutSegWit) {
  JobManager manager(coin::Get("bch"), "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a",
                     kTag);
  const auto tpl = testing::SharedTemplate(4);
  const JobPtr job = manager.CreateJob(tpl, 4).value();
  const Mined mined = MineAndValidate(manager, job);
  ASSERT_TRUE(mined.result.block_found);
  ExpectValidBlock(mined.result.block_hex, *tpl, FromHex(testing::kXecScriptHex), false);
}

TEST(RoundTripTest, FakenodeAcceptsTheBlock) {
  // Starts a real fakenode process with 12 transactions in its template, without ZMQ.
  auto node = orefold::testing::FakeNodeProcess::Start({.txcount = 12, .zmq = false});
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  node::Client client(node::ClientOptions{
      .port = (*node)->RPCPort(), .username = "user", .password = "pass", .attempts = 1});
  auto fetched = client.GetBlockTemplate({"segwit"});
  ASSERT_TRUE(fetched.has_value()) << fetched.error().Message();
  const auto tpl = std::make_shared<const chain::BlockTemplate>(std::move(*fetched));

  JobManager manager(coin::Get("btc"), testing::kBtcAddress, kTag);
  const JobPtr job = manager.CreateJob(tpl, 4).value();
  const Mined mined = MineAndValidate(manager, job);
  ASSERT_TRUE(mined.result.block_found);
  ExpectValidBlock(mined.result.block_hex, *tpl, FromHex(testing::kBtcScriptHex), true);

  const Status submitted = client.SubmitBlock(mined.result.block_hex);
  ASSERT_TRUE(submitted.has_value()) << submitted.error().Message();
  // Acceptance is shown by the node's best block hash becoming the block just submitted.
  EXPECT_EQ((*node)->BestBlockHash().value(), mined.result.block_hash);
}

}  // namespace
}  // namespace orefold::stratum
