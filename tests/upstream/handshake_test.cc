// Connecting to fakepool: version rolling, the extranonce layout, the client's
// own and its miners' authorisation, and the jobs and difficulty that arrive
// before and after the hooks are set.
#include "upstream/pool_fixture.h"

namespace orefold::upstream {
namespace {

// Each case pairs the pool's terms (version rolling, extranonce2_size) with the layout the client
// should carve from them. prefix_bytes plus local_en2_size always adds up to extranonce2_size.
// first_prefix is miner counter 1 written in 2*prefix_bytes hex digits, so it is "0001", "01" or
// empty.
struct HandshakeCase {
  bool version_rolling;
  int extranonce2_size;
  int prefix_bytes;
  int local_en2_size;
  std::string first_prefix;
};

class HandshakeTest : public PoolFixture, public ::testing::WithParamInterface<HandshakeCase> {};

// A single Connect covers subscribe, configure and authorize. Everything checked here is read from
// the client afterwards, and the pool's own record is checked at the end.
TEST_P(HandshakeTest, ReportsThePoolsTermsAndCarvesTheExtranonce) {
  const HandshakeCase& c = GetParam();
  StartPool({.extranonce1 = "0a0b0c0d",
             .extranonce2_size = c.extranonce2_size,
             .version_rolling = c.version_rolling});
  const Status connected = client_->Connect();
  ASSERT_TRUE(connected) << connected.error().Message();

  EXPECT_TRUE(client_->IsConnected());
  EXPECT_TRUE(client_->IsAuthorized());
  EXPECT_EQ(client_->URL(), pool_->Address());
  EXPECT_EQ(client_->Extranonce1(), "0a0b0c0d");
  EXPECT_EQ(client_->Extranonce2Size(), c.extranonce2_size);
  EXPECT_EQ(client_->PrefixBytes(), c.prefix_bytes);
  EXPECT_EQ(client_->LocalEN2Size(), c.local_en2_size);
  EXPECT_EQ(client_->VersionRolling(), c.version_rolling);
  // The mask is reported only when the pool granted version rolling. It matches the mask the
  // client asked for in its configure request below.
  EXPECT_EQ(client_->VersionMask(), c.version_rolling ? "1fffe000" : "");
  // The first assignment uses counter 1. It pairs the prefix with the bytes left to the miner,
  // e.g. for en2_size 5 the result is ("0001", 3).
  EXPECT_EQ(client_->AssignMinerPrefix(), std::make_pair(c.first_prefix, c.local_en2_size));
  // LogLines does a substring match, and fmt writes the bools as true/false. The count of exactly
  // 1 shows the connect line was logged once, not on a retry.
  EXPECT_EQ(LogLines(fmt::format("connected to {} (en1=0a0b0c0d en2_size={} local_en2={} vroll={} auth=true)",
                                 pool_->Address(), c.extranonce2_size, c.local_en2_size,
                                 c.version_rolling)),
            1);

  // The pool saw the version-rolling request we send.
  const auto clients = Control({{"cmd", "clients"}})["clients"];
  // The pool reports one entry per connection it accepted, so a count of one means the client
  // dialled only once.
  ASSERT_EQ(clients.size(), 1u);
  // The configure request lists the one extension and its parameters: the full mask and a minimum
  // of 2 rollable bits.
  EXPECT_EQ(clients[0]["configure"], nlohmann::json::parse(R"([[["version-rolling"],
      {"version-rolling.mask":"1fffe000","version-rolling.min-bit-count":2}]])"));
}

// Six pools. For example, en2_size 4 gives a 1-byte prefix and 3 local bytes, while en2_size 1
// leaves no room for a prefix, so the miner gets an empty prefix and the single byte.
INSTANTIATE_TEST_SUITE_P(
    Pools, HandshakeTest,
    ::testing::Values(HandshakeCase{true, 8, 2, 6, "0001"}, HandshakeCase{false, 8, 2, 6, "0001"},
                      HandshakeCase{true, 5, 2, 3, "0001"}, HandshakeCase{true, 4, 1, 3, "01"},
                      HandshakeCase{false, 2, 1, 1, "01"}, HandshakeCase{true, 1, 0, 1, ""}));

// With 8 pool bytes, prefixes count up from 0001 per call. After SetPerMinerMode, no prefix is
// carved, and each miner gets the whole 8-byte extranonce2.
TEST_F(PoolFixture, MinerPrefixesCountUpAndPerMinerModeHandsOverTheWholeExtranonce) {
  StartPool({.extranonce2_size = 8});
  ASSERT_TRUE(client_->Connect());
  EXPECT_EQ(client_->AssignMinerPrefix().first, "0001");
  EXPECT_EQ(client_->AssignMinerPrefix().first, "0002");
  client_->SetPerMinerMode();
  EXPECT_EQ(client_->PrefixBytes(), 0);
  EXPECT_EQ(client_->AssignMinerPrefix(), std::make_pair(std::string(), 8));
}

// The pool only accepts the listed worker, so the client's own authorize is refused. The error is
// prefixed with the failing step, and the client ends neither connected nor authorised.
TEST_F(PoolFixture, RefusedAuthorizationFailsTheConnect) {
  StartPool({.workers = {"someone-else"}});
  const Status connected = client_->Connect();
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().Message(), "authorize: authorization rejected: false");
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_FALSE(client_->IsAuthorized());
}

// The pool advertises an extranonce2_size of 0. The subscribe reader rejects it with the same
// range message that ParseSubscribeResult gives.
TEST_F(PoolFixture, SubscribeWithAnUnusableExtranonce2SizeFailsTheConnect) {
  StartPool({.extranonce2_size = 0});
  const Status connected = client_->Connect();
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().Message(),
            "subscribe: parse extranonce2_size: 0 out of range 1..16");
}

// The pool is stopped first, so the dial fails. Only the prefix is checked, because the text after
// it comes from the system's socket error.
TEST_F(PoolFixture, DialFailureNamesTheAddress) {
  StartPool();
  const std::string address = pool_->Address();
  pool_->Stop();
  const Status connected = client_->Connect();
  ASSERT_FALSE(connected);
  EXPECT_TRUE(connected.error().Message().starts_with("dial " + address + ": "))
      << connected.error().Message();
}

// ConnectNoAuth skips the client's own authorize. A worker the pool refuses yields false rather
// than an error. Authorising workers never sets the client's own authorised flag.
TEST_F(PoolFixture, WithoutOwnAuthorizationEachWorkerIsAuthorizedOnItsOwn) {
  StartPool({.workers = {"miner-a"}});
  ASSERT_TRUE(client_->ConnectNoAuth());
  EXPECT_FALSE(client_->IsAuthorized());
  EXPECT_EQ(client_->AuthorizeWorker("miner-a", ""), true);
  EXPECT_EQ(client_->AuthorizeWorker("miner-b", "x"), false);
  EXPECT_FALSE(client_->IsAuthorized());
}

// Without a connection, AuthorizeWorker returns an error instead of a false answer.
TEST_F(PoolFixture, AuthorizeWorkerWithoutConnectionFails) {
  StartPool();
  const auto authorized = client_->AuthorizeWorker("miner-a", "");
  ASSERT_FALSE(authorized);
  EXPECT_EQ(authorized.error().Message(), "upstream not connected");
}

// The pool sends a difficulty and a clean job right after authorize, before
// the owner had a chance to set its hooks.
TEST_F(PoolFixture, JobAndDifficultyBeforeTheHooksAreKeptForTheOwner) {
  // No hooks are set yet. The difficulty is still applied, and the first clean job is buffered.
  // DrainEarlyJob hands that job out once and then returns nothing.
  StartPool({.difficulty = 4});
  ASSERT_TRUE(client_->Connect());
  ASSERT_TRUE(Eventually([&] { return client_->UpstreamDifficulty() == 4; }));
  ASSERT_TRUE(WaitForLog("buffered early job"));
  const auto early = client_->DrainEarlyJob();
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->clean_jobs);
  EXPECT_EQ(early->nbits, "207fffff");
  EXPECT_EQ(client_->LastNBits(), "207fffff");
  EXPECT_FALSE(client_->DrainEarlyJob());

  // Once hooks are set, later messages go to them and not to the buffer. The buffered difficulty 4
  // is not replayed, so only 16 is recorded.
  client_->SetHooks(hooks_.Hooks());
  const std::string job_id = Control({{"cmd", "notify"}, {"clean", false}})["job_id"];
  Control({{"cmd", "set_difficulty"}, {"difficulty", 16}});
  // The notify was sent before the difficulty on the same connection, so once the difficulty has
  // arrived, the job is checked without waiting again.
  ASSERT_TRUE(hooks_.WaitFor([&] { return !hooks_.Difficulties().empty(); }));
  ASSERT_EQ(hooks_.Jobs().size(), 1u);
  EXPECT_EQ(hooks_.Jobs()[0].job_id, job_id);
  EXPECT_FALSE(hooks_.Jobs()[0].clean_jobs);
  EXPECT_EQ(hooks_.Difficulties(), std::vector<double>{16});
  EXPECT_EQ(client_->UpstreamDifficulty(), 16);
  EXPECT_FALSE(client_->DrainEarlyJob());
  EXPECT_EQ(LogLines("[DIFF-RECV] mining.set_difficulty from pool: 4.0000 → 16.0000"), 1);
}

}  // namespace
}  // namespace orefold::upstream
