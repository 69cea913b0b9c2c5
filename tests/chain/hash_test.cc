/*
 * Checks double SHA-256, the text forms of hashes, merkle branches and the diff-1 target. Real
 * data from block 100000 ties these together: its txids give merkle branches, the branches rebuild
 * its merkle root, and the header built with that root double-hashes to the block's own hash.
 * Hashes are held in internal byte order and shown in display order, the reverse; several tests
 * pin that relation and the word-swapped form used by Stratum. A plain level-by-level merkle tree
 * is the reference for every tree shape from 1 to 18 leaves.
 */
#include "chain/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "chain/merkle.h"
#include "chain/target.h"
#include "util/hex.h"

namespace orefold::chain {
namespace {

// Parses display hex; value() throws and fails the test if the text is bad.
Hash256 Display(std::string_view hex) {
  return HashFromDisplayHex(hex).value();
}

// Bitcoin mainnet block 100000: four transactions, the first being the coinbase.
constexpr const char* kBlock100000Hash =
    "000000000003ba27aa200b1cecaad478d2b00432346c3f1f3986da1afd33e506";
constexpr const char* kBlock100000MerkleRoot =
    "f3e94742aca4b5ef85488dc37c06c3282295ffec960994b2c0d5ac2a25a95766";
constexpr const char* kBlock100000PrevHash =
    "000000000002d01c1fccc21636b607dfd930d31d01c3a62104612a1719011250";
const std::vector<std::string> kBlock100000Txids = {
    "8c14f0db3df150123e6f3dbbf30f8b955a8249b62ac1d1ff16284aefa3d06d87",
    "fff2525b8931402dd09222c50775608f75787bd2b87e56995a7bdd30f79702c4",
    "6359f0868171b1d194cbee1af2f16ea598ae8fad666d9b012c8ed2b79a236ec4",
    "e9a66845e05d5abc0ad04ec80f774a7e585c6e8db975962d069a522137b80c1d",
};

// The 80-byte header: version 1, previous hash, merkle root, time 1293623863, bits 0x1b04864c,
// nonce 274148111, each integer little-endian.
util::Bytes Block100000Header(const Hash256& merkle_root) {
  // Version 1 as four little-endian bytes.
  util::Bytes header = util::HexDecode("01000000").value();
  const Hash256 prev = Display(kBlock100000PrevHash);
  // The previous hash and the merkle root go into the header in internal order, not the display
  // order of the constants.
  header.insert(header.end(), prev.begin(), prev.end());
  header.insert(header.end(), merkle_root.begin(), merkle_root.end());
  const util::Bytes tail = util::HexDecode(
                               "37221b4d"
                               "4c86041b"
                               "0f2b5710")
                               .value();
  header.insert(header.end(), tail.begin(), tail.end());
  return header;
}

TEST(RealBlockTest, Block100000MerkleRootAndHash) {
  std::vector<Hash256> txids;
  for (const auto& txid : kBlock100000Txids) txids.push_back(Display(txid));
  const Hash256 coinbase = txids.front();
  // The coinbase is left out of the list. The branches are the siblings on the coinbase's path to
  // the root, one per level, so four leaves need two.
  const auto branches = MerkleBranchesForStratum(std::span(txids).subspan(1));
  ASSERT_EQ(branches.size(), 2u);

  // Starting from the coinbase hash, each branch is hashed in turn to reach the root.
  const Hash256 root = ComputeMerkleRoot(coinbase, branches);
  EXPECT_EQ(HashToDisplayHex(root), kBlock100000MerkleRoot);

  std::vector<std::string> branches_hex;
  for (const auto& branch : branches) branches_hex.push_back(HashToHex(branch));
  // The hex-string overload must reach the same root from the branches written as internal-order
  // hex.
  EXPECT_EQ(ComputeMerkleRoot(coinbase, branches_hex).value(), root);

  const util::Bytes header = Block100000Header(root);
  ASSERT_EQ(header.size(), 80u);
  EXPECT_EQ(HashToDisplayHex(DoubleSHA256(header)), kBlock100000Hash);
}

TEST(HashTest, DoubleSHA256OfEmptyInput) {
  // SHA-256(SHA-256("")), a widely published constant.
  EXPECT_EQ(HashToHex(DoubleSHA256({})),
            "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
}

// Each thread hashes on its own OpenSSL context; concurrent use must not mix them up.
TEST(HashTest, DoubleSHA256FromManyThreadsAtOnce) {
  const util::Bytes input(80, 0x5a);
  // Computed once on the test thread as the reference every worker must match.
  const Hash256 expected = DoubleSHA256(input);
  std::atomic<int> mismatches = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          if (DoubleSHA256(input) != expected) ++mismatches;
        }
      });
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(HashTest, DisplayHexIsReversedInternalHex) {
  const Hash256 hash = Display(kBlock100000Hash);
  // Internal hex is display hex with the byte order reversed, so the display's leading zero bytes
  // come last.
  EXPECT_EQ(HashToHex(hash), "06e533fd1ada86391f3f6c343204b0d278d4aaec1c0b20aa27ba030000000000");
  EXPECT_EQ(HashToDisplayHex(hash), kBlock100000Hash);
  EXPECT_EQ(HashFromHex(HashToHex(hash)).value(), hash);
  // Upper-case display hex parses too, and printing gives lower case.
  EXPECT_EQ(
      HashToDisplayHex(Display("000000000003BA27AA200B1CECAAD478D2B00432346C3F1F3986DA1AFD33E506")),
      kBlock100000Hash);
}

TEST(HashTest, StratumPrevHashReversesWordOrder) {
  // The Stratum form reverses the order of the eight 4-byte words of the display hex while keeping
  // the digits inside each word, as the first case shows. Upper-case input comes out in lower
  // case.
  const struct {
    const char* display;
    const char* stratum;
  } cases[] = {
      {"0000000011111111222222223333333344444444555555556666666677777777",
       "7777777766666666555555554444444433333333222222221111111100000000"},
      {kBlock100000PrevHash, "1901125004612a1701c3a621d930d31d36b607df1fccc2160002d01c00000000"},
      {"ABCDEF0000000000000000000000000000000000000000000000000000000001",
       "00000001000000000000000000000000000000000000000000000000abcdef00"},
  };
  for (const auto& c : cases) EXPECT_EQ(StratumPrevHash(c.display).value(), c.stratum);
}

TEST(HashTest, RejectsHashTextThatIsNot64HexDigits) {
  const std::string too_short(63, '0');
  const std::string too_long(66, '0');
  const std::string not_hex = std::string(63, '0') + "g";
  // Empty text, 63 or 66 digits, and 63 digits plus a non-hex character are all refused by both
  // parsers.
  for (const std::string& text : {std::string(), too_short, too_long, not_hex}) {
    EXPECT_FALSE(StratumPrevHash(text).has_value()) << text;
    EXPECT_FALSE(HashFromDisplayHex(text).has_value()) << text;
  }
  // The message names what was being parsed and the length actually received.
  EXPECT_EQ(StratumPrevHash("00").error().Message(),
            "previous hash: hash must be 64 hex digits, got 2");
}

// Bitcoin's merkle root over all transactions, built level by level, for checking the branch
// arrangement against.
Hash256 FullTreeRoot(std::vector<Hash256> level) {
  while (level.size() > 1) {
    // An odd level pairs its last hash with itself, so three hashes become the pairs (a,b) and
    // (c,c).
    if (level.size() % 2 == 1) level.push_back(level.back());
    std::vector<Hash256> next;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      util::Bytes pair(level[i].begin(), level[i].end());
      pair.insert(pair.end(), level[i + 1].begin(), level[i + 1].end());
      next.push_back(DoubleSHA256(pair));
    }
    level = std::move(next);
  }
  return level.front();
}

// Gives distinct test hashes: the double SHA-256 of the single byte n.
Hash256 Numbered(std::uint8_t n) {
  const util::Bytes bytes{n};
  return DoubleSHA256(bytes);
}

TEST(MerkleTest, BranchesRebuildTheFullTreeRootForEveryTreeShape) {
  const Hash256 coinbase = Numbered(0);
  // Counts 0 to 17 give 1 to 18 leaves, covering odd levels at several depths and every power of
  // two up to 16.
  for (std::uint8_t count = 0; count <= 17; ++count) {
    std::vector<Hash256> all{coinbase};
    for (std::uint8_t i = 1; i <= count; ++i) all.push_back(Numbered(i));
    const auto branches = MerkleBranchesForStratum(std::span(all).subspan(1));
    EXPECT_EQ(ComputeMerkleRoot(coinbase, branches), FullTreeRoot(all)) << int(count) << " txs";
  }
}

TEST(MerkleTest, BranchListShapes) {
  const Hash256 t1 = Numbered(1), t2 = Numbered(2), t3 = Numbered(3), t4 = Numbered(4);
  auto pair = [](const Hash256& a, const Hash256& b) {
    util::Bytes joined(a.begin(), a.end());
    joined.insert(joined.end(), b.begin(), b.end());
    return DoubleSHA256(joined);
  };
  // No other transactions give no branches; a single one is its own only branch.
  EXPECT_TRUE(MerkleBranchesForStratum({}).empty());
  EXPECT_EQ(MerkleBranchesForStratum(std::vector{t1}), std::vector{t1});
  EXPECT_EQ(MerkleBranchesForStratum(std::vector{t1, t2, t3}), (std::vector{t1, pair(t2, t3)}));
  // With the coinbase c and t1 to t4 there are five leaves. Level one pairs (c,t1), (t2,t3) and
  // (t4,t4), so t1 and pair(t2,t3) are the first two branches. Level two has three nodes, and its
  // third, h = pair(t4,t4), pairs with itself, giving pair(h,h) as the third branch.
  const Hash256 h = pair(t4, t4);
  EXPECT_EQ(MerkleBranchesForStratum(std::vector{t1, t2, t3, t4}),
            (std::vector{t1, pair(t2, t3), pair(h, h)}));
}

TEST(MerkleTest, NoBranchesLeaveTheCoinbaseHashAsRoot) {
  const Hash256 coinbase = Numbered(9);
  // With no branches nothing is hashed, so the root is the coinbase hash, and the string overload
  // agrees.
  EXPECT_EQ(ComputeMerkleRoot(coinbase, std::span<const Hash256>()), coinbase);
  EXPECT_EQ(ComputeMerkleRoot(coinbase, std::vector<std::string>()).value(), coinbase);
}

TEST(MerkleTest, RejectsMalformedHexBranch) {
  // The first branch is well formed; the four-digit second one makes the whole call fail, with its
  // length in the message.
  const std::vector<std::string> branches = {std::string(64, 'a'), "abcd"};
  const auto root = ComputeMerkleRoot(Numbered(0), branches);
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().Message(), "merkle branch: hash must be 64 hex digits, got 4");
}

TEST(TargetTest, Diff1TargetIsTwoToThe224MinusOne) {
  // Eight zero hex digits followed by 56 Fs, which is 2^224-1.
  EXPECT_EQ(kDiff1Target, Uint256("0x00000000" + std::string(56, 'F')));
  EXPECT_EQ(kDiff1Target + 1, Uint256(1) << 224);
}

TEST(TargetTest, HashValueReadsDisplayHexBigEndian) {
  const Hash256 diff1 = Display("00000000" + std::string(56, 'f'));
  EXPECT_EQ(HashToUint256(diff1), kDiff1Target);
  // Display hex is read big-endian, so the diff-1 hash divides the target exactly once. One fewer
  // F gives 2^220-1, and integer division gives 16.
  EXPECT_EQ(kDiff1Target / HashToUint256(diff1), 1);

  const Hash256 sixteen = Display("000000000" + std::string(55, 'f'));
  EXPECT_EQ(HashToUint256(sixteen), (Uint256(1) << 220) - 1);
  EXPECT_EQ(kDiff1Target / HashToUint256(sixteen), 16);

  const Hash256 one = Display(std::string(63, '0') + "1");
  EXPECT_EQ(HashToUint256(one), 1);

  for (const std::string hex :
       {"00000000b9263059f28c105d1fb17c2390c192cfd3ac94af0f21ddb66cad4a26",
        "d23f0824128b2f330c5c7fd0a6a3a4506513270e269e0d37f2a74de452e6b438"}) {
    // For any hash, its value equals its display hex read as one plain big-endian number.
    EXPECT_EQ(HashToUint256(Display(hex)), Uint256("0x" + hex)) << hex;
  }
}

}  // namespace
}  // namespace orefold::chain
