// Reading node answers into records, and the JSON-RPC envelope.
#include "node/record_parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "node/rpc_envelope.h"
#include "node/zmq_subscriber.h"

namespace orefold::node {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keys the record does not define, such as "unknown", are skipped without error, and transaction
// data keeps its mixed-case hex exactly as sent.
TEST(RecordParseTest, TemplateKeepsEveryFieldAndTransactionDataAsGiven) {
  auto tmpl = ParseBlockTemplate(R"({
    "version": 536870912, "previousblockhash": "00ab", "unknown": {"x": [1, 2]},
    "transactions": [{"data": "02000000AbCd", "txid": "t1", "hash": "h1", "depends": [],
                      "fee": 250, "sigops": 4, "weight": 561}],
    "coinbaseaux": {"flags": ""}, "coinbasevalue": 5000000250, "target": "7fff",
    "mintime": 1700000000, "mutable": ["time", "transactions"], "noncerange": "00000000ffffffff",
    "sigoplimit": 80000, "sizelimit": 4000000, "weightlimit": 4000000, "curtime": 1700000100,
    "bits": "207fffff", "height": 201, "default_witness_commitment": "6a24aa21a9ed00",
    "rules": ["csv", "!segwit"], "longpollid": "lp1",
    "coinbasetxn": {"minerfund": {"addresses": ["a1"], "minimumvalue": 1000,
                                  "payoutscript": {"hex": "a914ff87"}},
                    "stakingrewards": {"minimumvalue": 7}}})");
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  EXPECT_EQ(tmpl->version, 536870912);
  ASSERT_EQ(tmpl->transactions.size(), 1u);
  EXPECT_EQ(tmpl->transactions[0].data, "02000000AbCd");
  EXPECT_EQ(tmpl->transactions[0].fee, 250);
  EXPECT_EQ(tmpl->transactions[0].weight, 561);
  // An empty flag stays present as an empty string; at() needs the key to exist.
  EXPECT_EQ(tmpl->coinbase_aux.at("flags"), "");
  // 5000000250 is above the 32-bit range, so the value must be held in a wider integer to compare
  // exactly.
  EXPECT_EQ(tmpl->coinbase_value, 5000000250);
  EXPECT_THAT(tmpl->mutable_fields, ElementsAre("time", "transactions"));
  EXPECT_EQ(tmpl->weight_limit, 4000000);
  EXPECT_EQ(tmpl->cur_time, 1700000100);
  EXPECT_EQ(tmpl->height, 201);
  EXPECT_EQ(tmpl->default_witness_commitment, "6a24aa21a9ed00");
  EXPECT_EQ(tmpl->long_poll_id, "lp1");
  ASSERT_TRUE(tmpl->coinbase_txn.has_value());
  ASSERT_TRUE(tmpl->coinbase_txn->miner_fund.has_value());
  EXPECT_THAT(tmpl->coinbase_txn->miner_fund->addresses, ElementsAre("a1"));
  EXPECT_EQ(tmpl->coinbase_txn->miner_fund->minimum_value, 1000);
  EXPECT_EQ(tmpl->coinbase_txn->miner_fund->payout_script->hex, "a914ff87");
  EXPECT_EQ(tmpl->coinbase_txn->staking_rewards->minimum_value, 7);
  // stakingrewards has no payoutscript key, so that optional stays empty while its minimumvalue is
  // still read.
  EXPECT_FALSE(tmpl->coinbase_txn->staking_rewards->payout_script.has_value());
}

TEST(RecordParseTest, MissingAndNullKeysStayZero) {
  // A null value is treated like a missing key: the field keeps its zero or empty default, and a
  // null coinbasetxn leaves the optional unset.
  auto tmpl = ParseBlockTemplate(R"({"height": null, "coinbasetxn": null, "bits": "1d00ffff"})");
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  EXPECT_EQ(tmpl->height, 0);
  EXPECT_EQ(tmpl->bits, "1d00ffff");
  EXPECT_FALSE(tmpl->coinbase_txn.has_value());
  EXPECT_TRUE(tmpl->default_witness_commitment.empty());
  EXPECT_TRUE(ParseBlockTemplate("null"));
}

// Each message starts with the path to the bad key, array index included, so the second
// transaction's fractional fee reports "transactions[1]: fee: ". A non-object document reports
// "object: ". The truncated JSON only has to fail, since an empty prefix matches any message.
TEST(RecordParseTest, WrongTypesNameTheirKey) {
  struct Case {
    const char* json;
    const char* expected;
  };
  for (const Case& c :
       {Case{R"({"height": "201"})", "height: "},
        Case{R"({"transactions": [{"fee": 1}, {"fee": 1.5}]})", "transactions[1]: fee: "},
        Case{R"({"transactions": {}})", "transactions: "}, Case{R"([1, 2])", "object: "},
        Case{R"({"height": 1)", ""}}) {
    auto tmpl = ParseBlockTemplate(c.json);
    ASSERT_FALSE(tmpl) << c.json;
    EXPECT_THAT(tmpl.error().Message(), ::testing::StartsWith(c.expected)) << c.json;
  }
}

// difficulties and networkhashesps are objects keyed by algorithm name and land in maps beside the
// scalar difficulty; 1e9 in exponent form still reads as a number.
TEST(RecordParseTest, MiningInfoReadsPerAlgorithmTables) {
  auto info = ParseMiningInfo(R"({"blocks": 5, "difficulty": 2, "networkhashps": 1e9,
      "pooledtx": 3, "chain": "main", "pow_algo": "sha256d",
      "difficulties": {"sha256d": 1.5, "scrypt": 2.5}, "networkhashesps": {"sha256d": 7}})");
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_DOUBLE_EQ(info->difficulty, 2.0);
  EXPECT_DOUBLE_EQ(info->network_hash_ps, 1e9);
  EXPECT_DOUBLE_EQ(info->difficulties.at("scrypt"), 2.5);
  EXPECT_DOUBLE_EQ(info->network_hashes_ps.at("sha256d"), 7.0);
}

TEST(RecordParseTest, AnswersOfAJavaScriptNodeAreRead) {
  // No "initialblockdownload", "version" as text, difficulty 0 on regtest.
  auto chain = ParseBlockchainInfo(R"({"chain": "regtest", "blocks": 432,
      "difficulty": 4.6565423739069247e-10, "verificationprogress": 1, "pruned": false,
      "softforks": [{"id": "bip34"}], "pruneheight": null})");
  ASSERT_TRUE(chain) << chain.error().Message();
  EXPECT_EQ(chain->blocks, 432);
  // The missing initialblockdownload key reads as false, and the softforks array and null
  // pruneheight do not stop parsing.
  EXPECT_FALSE(chain->initial_block_download);
  EXPECT_DOUBLE_EQ(chain->verification_progress, 1.0);

  auto network = ParseNetworkInfo(R"({"version": "v1.0.2", "subversion": "/bcoin:v1.0.2/",
      "protocolversion": 70015, "connections": 0})");
  ASSERT_TRUE(network) << network.error().Message();
  // A version given as text becomes 0 instead of an error, while the other fields are still read.
  EXPECT_EQ(network->version, 0);
  EXPECT_EQ(network->sub_version, "/bcoin:v1.0.2/");
  EXPECT_EQ(network->protocol_version, 70015);

  auto mining = ParseMiningInfo(R"({"blocks": 432, "difficulty": 0, "networkhashps": 0})");
  ASSERT_TRUE(mining) << mining.error().Message();
  EXPECT_EQ(mining->difficulty, 0.0);
}

// version accepts a number or text; a boolean is an error whose message starts with the key.
TEST(RecordParseTest, NodeVersionIsANumberOrText) {
  EXPECT_EQ(ParseNetworkInfo(R"({"version": 270000})").value().version, 270000);
  auto wrong = ParseNetworkInfo(R"({"version": true})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().Message(), ::testing::StartsWith("version: "));
}

// Keys come out in the fixed order jsonrpc, id, method, params with no spaces, and params is
// inserted as ready-made JSON text. A method name that is not valid UTF-8 fails the build.
TEST(RPCEnvelopeTest, RequestIsCompactWithKeysInOrder) {
  EXPECT_EQ(BuildRequest(1, "getbestblockhash", "[]").value(),
            R"({"jsonrpc":"1.0","id":1,"method":"getbestblockhash","params":[]})");
  EXPECT_EQ(JSONTextArray(std::vector<std::string>{}).value(), "[]");
  EXPECT_EQ(JSONTextArray("a\"b").value(), R"(["a\"b"])");
  EXPECT_FALSE(BuildRequest(2, "bad\xff", "[]"));
}

TEST(RPCEnvelopeTest, ResponseCarriesResultOrError) {
  auto ok = ParseResponse(R"({"result": {"a": [1, 2]}, "error": null, "id": 1})");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->error);
  // ResultText re-serializes the result compactly, dropping the spacing of the answer.
  EXPECT_EQ(ok->ResultText(), R"({"a":[1,2]})");

  auto failed = ParseResponse(R"({"result": null, "error": {"code": -8, "message": "bad"}})");
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->error);
  // The error's code and message form "RPC error <code>: <message>".
  EXPECT_EQ(failed->error->ToError().Message(), "RPC error -8: bad");

  auto absent = ParseResponse(R"({"id": 3})");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->ResultText(), "null");

  // Empty text, non-JSON and a document that is not an object all fail.
  EXPECT_FALSE(ParseResponse(""));
  EXPECT_FALSE(ParseResponse("<html>"));
  EXPECT_FALSE(ParseResponse(R"("text")"));
}

TEST(ZMQMessageTest, OnlyHashblockWithA32ByteHashCounts) {
  const std::string hash(32, '\x01');
  using Frames = std::vector<std::string>;
  // A trailing third frame does not change the result; the 32 bytes are hex-encoded to 64
  // characters.
  EXPECT_EQ(HashFromMessage(Frames{"hashblock", hash, std::string("\x05\0\0\0", 4)}),
            "0101010101010101010101010101010101010101010101010101010101010101");
  EXPECT_EQ(HashFromMessage(Frames{"hashblock", hash}).size(), 64u);
  // Any other topic, a 31-byte hash or a missing hash frame gives an empty string.
  EXPECT_EQ(HashFromMessage(Frames{"hashtx", hash}), "");
  EXPECT_EQ(HashFromMessage(Frames{"hashblock", hash.substr(1)}), "");
  EXPECT_EQ(HashFromMessage(Frames{"hashblock"}), "");
}

TEST(ZMQMessageTest, HashIsWrittenInTheOrderTheNodeSendsIt) {
  std::string hash(32, '\0');
  hash[0] = '\x00';
  hash[1] = '\x11';
  hash[31] = '\xff';
  std::string hex = HashFromMessage(std::vector<std::string>{"hashblock", hash});
  // No byte reversal: the first byte sent becomes the first hex pair and the last byte the last
  // pair.
  EXPECT_EQ(hex.substr(0, 4), "0011");
  EXPECT_EQ(hex.substr(62), "ff");
}

}  // namespace
}  // namespace orefold::node
