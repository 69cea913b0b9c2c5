// The node client against fakenode over real loopback sockets.
#include "node/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "node/node_test_util.h"
#include "support/fakenode_process.h"

namespace orefold::node {
namespace {

using orefold::testing::FakeNodeProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Password given to fakenode; several tests check that it never appears in error messages.
constexpr char kPassword[] = "s3cret-pa55word";

class ClientTest : public ::testing::Test {
 protected:
  // One fakenode process serves the whole suite. release hands ownership to the raw static
  // pointer, which TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    auto started = FakeNodeProcess::Start({.password = kPassword});
    ASSERT_TRUE(started) << started.error().Message();
    node_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  // A client of the suite's node with short time-outs and back-off.
  static std::shared_ptr<Client> MakeClient(
      int attempts, std::string password = kPassword,
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The 20 ms back-off base keeps the retrying tests fast; attempts and time-out vary per test.
    return std::make_shared<Client>(ClientOptions{.port = node_->RPCPort(),
                                                  .username = "user",
                                                  .password = std::move(password),
                                                  .timeout = timeout,
                                                  .attempts = attempts,
                                                  .backoff_base = std::chrono::milliseconds(20)});
  }

  static inline FakeNodeProcess* node_ = nullptr;
};

// A template from the regtest node: compact bits 207fffff, version 0x20000000, a witness
// commitment script and twenty transactions, each with a 64-character txid. No coinbase
// transaction comes in the answer, and a parsed answer leaves the client connected.
TEST_F(ClientTest, FetchesAndParsesTemplate) {
  auto client = MakeClient(1);
  auto tmpl = client->GetBlockTemplate({"segwit"});
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  EXPECT_EQ(tmpl->previous_block_hash, node_->BestBlockHash().value());
  EXPECT_EQ(tmpl->bits, "207fffff");
  EXPECT_EQ(tmpl->version, 0x20000000);
  EXPECT_GT(tmpl->coinbase_value, 0);
  EXPECT_THAT(tmpl->default_witness_commitment, StartsWith("6a24aa21a9ed"));
  EXPECT_THAT(tmpl->rules, ::testing::Contains("!segwit"));
  ASSERT_EQ(tmpl->transactions.size(), 20u);
  for (const chain::TemplateTransaction& tx : tmpl->transactions) {
    EXPECT_EQ(tx.txid.size(), 64u);
    EXPECT_GT(tx.data.size(), 100u);
    EXPECT_GT(tx.weight, 0);
  }
  EXPECT_FALSE(tmpl->coinbase_txn.has_value());
  EXPECT_TRUE(client->IsConnected());
}

TEST_F(ClientTest, NodeErrorObjectIsReturnedAtOnce) {
  // fakenode answers code -8 when the segwit rule is missing; a retry would be pointless.
  auto client = MakeClient(3);
  auto tmpl = client->GetBlockTemplate({});
  ASSERT_FALSE(tmpl);
  EXPECT_THAT(tmpl.error().Message(), StartsWith("RPC error -8: getblocktemplate must be called"));
  EXPECT_TRUE(client->IsConnected());
}

TEST_F(ClientTest, ErrorObjectInAnHTTP200AnswerIsThatError) {
  // Some nodes send errors with status 200; still no second attempt, which would succeed.
  ASSERT_TRUE(node_->FailNext(1, "error200"));
  auto client = MakeClient(3);
  auto hash = client->GetBestBlockHash();
  ASSERT_FALSE(hash);
  EXPECT_EQ(hash.error().Message(), "RPC error -32601: Method not found");
  EXPECT_TRUE(client->IsConnected());
  // The injected failure covered a single answer, so the next call succeeds.
  EXPECT_TRUE(client->GetBestBlockHash());
}

// A block built from a fresh template is accepted and moves the tip. Submitting the same hex again
// becomes an error carrying the node's reason, duplicate.
TEST_F(ClientTest, SubmitBlockAcceptedThenRejected) {
  auto client = MakeClient(1);
  auto tmpl = client->GetBlockTemplate({"segwit"});
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  const std::string block = testing::BuildBlockHex(*tmpl);

  auto accepted = client->SubmitBlock(block);
  ASSERT_TRUE(accepted) << accepted.error().Message();
  EXPECT_NE(node_->BestBlockHash().value(), tmpl->previous_block_hash);

  auto again = client->SubmitBlock(block);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "block rejected: duplicate");
}

// Mining a block first makes the template's parent stale, so the node rejects the block with
// bad-prevblk.
TEST_F(ClientTest, StaleBlockIsRejectedWithReason) {
  auto client = MakeClient(1);
  auto tmpl = client->GetBlockTemplate({"segwit"});
  ASSERT_TRUE(tmpl);
  ASSERT_TRUE(node_->Generate(1));
  auto stale = client->SubmitBlock(testing::BuildBlockHex(*tmpl));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Message(), "block rejected: bad-prevblk");
}

// Two bytes cannot be a block: the node's -22 error object comes back as an RPC error, not as a
// block rejection.
TEST_F(ClientTest, UndecodableBlockIsRPCError) {
  auto status = MakeClient(1)->SubmitBlock("00ff");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "RPC error -22: Block decode failed");
}

// Chain, mining, network and address info come from one client. The synced regtest node reports
// progress 1.0 and the same height in both info calls.
TEST_F(ClientTest, ReadsInfoRecords) {
  auto client = MakeClient(1);
  auto chain = client->GetBlockchainInfo();
  ASSERT_TRUE(chain) << chain.error().Message();
  EXPECT_EQ(chain->chain, "regtest");
  EXPECT_EQ(chain->best_block_hash, node_->BestBlockHash().value());
  EXPECT_GT(chain->blocks, 0);
  EXPECT_DOUBLE_EQ(chain->verification_progress, 1.0);
  auto mining = client->GetMiningInfo();
  ASSERT_TRUE(mining);
  EXPECT_EQ(mining->blocks, chain->blocks);
  EXPECT_GT(mining->difficulty, 0);
  auto network = client->GetNetworkInfo();
  ASSERT_TRUE(network);
  EXPECT_EQ(network->sub_version, "/FakeNode:0.1.0/");
  auto address = client->ValidateAddress("bcrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kygt080");
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->is_valid);
  EXPECT_TRUE(address->is_witness);
  EXPECT_TRUE(client->Ping());
}

// Two injected closed connections use up two of three attempts; the third attempt is answered.
TEST_F(ClientTest, RetriesUntilTheNodeAnswers) {
  ASSERT_TRUE(node_->FailNext(2, "close"));
  auto hash = MakeClient(3)->GetBestBlockHash();
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, node_->BestBlockHash().value());
}

// The node answers 401 without JSON, so both attempts fail at parsing, and the message must not
// echo the password.
TEST_F(ClientTest, WrongPasswordEndsInParseFailureWithoutThePassword) {
  auto client = MakeClient(2, "wrong-password");
  auto hash = client->GetBestBlockHash();
  ASSERT_FALSE(hash);
  EXPECT_THAT(hash.error().Message(),
              StartsWith("RPC call getbestblockhash failed after 2 attempts: parse response: "));
  EXPECT_THAT(hash.error().Message(), Not(HasSubstr("wrong-password")));
  EXPECT_FALSE(client->IsConnected());  // left as it was: a 401 is no parsed answer
}

// A failure mode for fakenode, a fragment the error must contain, and whether the client should
// still count as connected afterwards.
struct BadAnswer {
  const char* mode;
  const char* expected_part;
  bool connected_after;
};

class ClientBadAnswerTest : public ClientTest, public ::testing::WithParamInterface<BadAnswer> {};

// Ping first proves the connection, and the 1.5 s time-out bounds the hang case. After the bad
// answer, only modes in which some response arrived leave the client connected.
TEST_P(ClientBadAnswerTest, GivesTheMatchingErrorInBoundedTime) {
  auto client = MakeClient(1, kPassword, std::chrono::milliseconds(1500));
  ASSERT_TRUE(client->Ping());  // connected before the bad answer
  client->Close();              // a fresh connection: libcurl silently retries a dead reused one
  ASSERT_TRUE(node_->FailNext(1, GetParam().mode));
  auto hash = client->GetBestBlockHash();
  ASSERT_FALSE(hash);
  const std::string& message = hash.error().Message();
  EXPECT_THAT(message, StartsWith("RPC call getbestblockhash failed after 1 attempts: "));
  EXPECT_THAT(message, HasSubstr(GetParam().expected_part));
  EXPECT_THAT(message, Not(HasSubstr(kPassword)));
  EXPECT_EQ(client->IsConnected(), GetParam().connected_after);
}

// close and hang fail at the POST itself, garbage and HTTP error statuses fail at parsing, and
// truncate fails while reading.
INSTANTIATE_TEST_SUITE_P(Modes, ClientBadAnswerTest,
                         ::testing::Values(BadAnswer{"close", "post http://127.0.0.1:", false},
                                           BadAnswer{"hang", "post http://127.0.0.1:", false},
                                           BadAnswer{"garbage", ": parse response: ", true},
                                           BadAnswer{"truncate", ": read response: ", true},
                                           BadAnswer{"status:401", ": parse response: ", true},
                                           BadAnswer{"status:403", ": parse response: ", true},
                                           BadAnswer{"status:404", ": parse response: ", true},
                                           BadAnswer{"status:500", ": parse response: ", true}),
                         [](const auto& info) {
                           // gtest parameter names allow only letters, digits and underscores, so
                           // status:401 becomes status_401.
                           std::string name = info.param.mode;
                           std::replace(name.begin(), name.end(), ':', '_');
                           return name;
                         });

// With use_ssl the URL becomes https, and the handshake with the plain-HTTP node fails before any
// answer, so the client never counts as connected.
TEST_F(ClientTest, TlsFlagMakesTheClientSpeakHttps) {
  ClientOptions options{.port = node_->RPCPort(), .use_ssl = true, .attempts = 1};
  Client client(options);
  auto hash = client.GetBestBlockHash();
  ASSERT_FALSE(hash);  // fakenode speaks plain HTTP, so the TLS handshake fails
  EXPECT_THAT(hash.error().Message(), HasSubstr("post https://127.0.0.1:"));
  EXPECT_FALSE(client.IsConnected());
}

// A 30 s time-out against a hanging node: requesting stop after 200 ms must end the call with
// "request cancelled" well within 5 s.
TEST_F(ClientTest, StopTokenCutsAHangingCallShort) {
  ASSERT_TRUE(node_->FailNext(1, "hang"));
  auto client = MakeClient(3, kPassword, std::chrono::seconds(30));
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto hash = client->GetBestBlockHash(stop.get_token());
  ASSERT_FALSE(hash);
  EXPECT_EQ(hash.error().Message(), "request cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// NewClient makes three attempts with back-offs of 1 s and 2 s between them, so a refused port
// takes about 3 s; the bound of 2900 ms leaves a margin.
TEST(ClientRefusedTest, NewClientTriesThreeTimesAndReportsTheLastError) {
  auto client = NewClient("127.0.0.1", testing::ClosedPort(), "user", kPassword, false);
  auto started = std::chrono::steady_clock::now();
  auto hash = client->GetBestBlockHash();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(hash);
  EXPECT_THAT(
      hash.error().Message(),
      StartsWith("RPC call getbestblockhash failed after 3 attempts: post http://127.0.0.1:"));
  EXPECT_GE(took, std::chrono::milliseconds(2900));  // back-off of 1 s + 2 s
  EXPECT_FALSE(client->IsConnected());
}

// URL() is built from host and port, with the https scheme only when the TLS flag is set.
TEST(ClientURLTest, SchemeFollowsTheTlsFlag) {
  EXPECT_EQ(NewQuickClient("node.local", 8332, "u", "p", false)->URL(), "http://node.local:8332");
  EXPECT_EQ(NewQuickClient("node.local", 8332, "u", "p", true)->URL(), "https://node.local:8332");
}

}  // namespace
}  // namespace orefold::node
