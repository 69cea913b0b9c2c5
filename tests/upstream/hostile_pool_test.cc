// A pool is outside input: whatever it sends, the client logs it and skips
// it (or ends the connection cleanly), never builds a job from bad fields and
// keeps reading what follows.
#include "upstream/pool_fixture.h"

namespace orefold::upstream {
namespace {

std::string Hex(char digit, int length) {
  return std::string(static_cast<std::size_t>(length), digit);
}

// A notify line with one field replaced by `value` (raw JSON).
std::string NotifyLine(int field, const std::string& value) {
  std::string fields[] = {"\"bad\"",         "\"" + Hex('a', 64) + "\"", "\"01\"", "\"02\"",
                          "[]",              "\"20000000\"",             "\"207fffff\"",
                          "\"5f5e1000\"",    "true"};
  fields[field] = value;
  std::string params;
  for (const auto& f : fields) params += (params.empty() ? "" : ",") + f;
  return R"({"id":null,"method":"mining.notify","params":[)" + params + "]}";
}

struct BadLine {
  std::string name;
  std::string line;
  std::string log;  // a log line it must leave
};

TEST_F(PoolFixture, BadLinesAreLoggedAndSkipped) {
  StartConnected();
  const std::string nbits = client_->LastNBits();
  const size_t jobs = hooks_.Jobs().size();
  const BadLine cases[] = {
      {"garbage", "this is not json", "unparseable message: "},
      {"array", "[1,2,3]", "unparseable message: "},
      {"string id", R"({"id":"abc","result":true,"error":null})", "unparseable message: "},
      {"unknown id", R"({"id":99999,"result":true,"error":null})", "answer to unknown request id 99999"},
      {"short prevhash", NotifyLine(1, "\"" + Hex('a', 63) + "\""), "invalid prevHash length 63"},
      {"long ntime", NotifyLine(7, "\"5f5e100000\""), "invalid ntime length 10"},
      {"bad hex", NotifyLine(2, "\"0z\""), "invalid coinbase1 hex"},
      {"number as nbits", NotifyLine(6, "545259519"), "failed to parse nbits"},
      {"short notify", R"({"id":null,"method":"mining.notify","params":["1"]})", "invalid mining.notify params"},
      {"zero difficulty", R"({"id":null,"method":"mining.set_difficulty","params":[0]})", "[DIFF-RECV] ignoring difficulty 0"},
      {"negative difficulty", R"({"id":null,"method":"mining.set_difficulty","params":[-3]})", "[DIFF-RECV] ignoring difficulty -3"},
      {"huge difficulty", R"({"id":null,"method":"mining.set_difficulty","params":[1e999]})", "unparseable message: "},
      {"text difficulty", R"({"id":null,"method":"mining.set_difficulty","params":["8"]})", "[DIFF-RECV] failed to parse difficulty value"},
      {"no difficulty", R"({"id":null,"method":"mining.set_difficulty","params":{}})", "[DIFF-RECV] failed to parse mining.set_difficulty"},
      {"extranonce size 0", R"({"id":null,"method":"mining.set_extranonce","params":["aa",0]})", "parse extranonce2_size: 0 out of range"},
      {"extranonce not hex", R"({"id":null,"method":"mining.set_extranonce","params":["xyz",4]})", "parse extranonce1"},
      {"reconnect to nowhere", R"({"id":null,"method":"client.reconnect","params":[1,2,3]})", "invalid client.reconnect params"},
      {"unknown", R"({"id":null,"method":"client.show_message","params":["hi"]})", "unknown notification: client.show_message"},
      {"short version mask", R"({"id":null,"method":"mining.set_version_mask","params":["1fffe0"]})", "failed to parse mining.set_version_mask"},
  };
  for (const auto& c : cases) {
    Control({{"cmd", "send_raw"}, {"line", c.line}});
    EXPECT_TRUE(WaitForLog(c.log)) << c.name;
  }
  // Still connected, still reading: a real difficulty that follows arrives.
  Control({{"cmd", "send_raw"}, {"line", R"({"id":3,"method":"mining.set_difficulty","params":[64]})"}});
  ASSERT_TRUE(hooks_.WaitFor([&] { return !hooks_.Difficulties().empty(); }));
  EXPECT_EQ(hooks_.Difficulties(), std::vector<double>{64});  // none of the bad ones
  EXPECT_EQ(hooks_.Jobs().size(), jobs);
  EXPECT_EQ(client_->LastNBits(), nbits);
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_TRUE(hooks_.Disconnects().empty());
  EXPECT_EQ(client_->Extranonce2Size(), 8);
  EXPECT_TRUE(hooks_.VersionMasks().empty());
  EXPECT_TRUE(client_->SubmitShare(ShareOn(LastJob())).accepted);
}

// A pool that granted version rolling may narrow the mask later; one that did
// not cannot start it that way.
TEST_F(PoolFixture, ANewVersionMaskFromThePoolIsKeptAndReported) {
  StartConnected();
  Control({{"cmd", "send_raw"},
           {"line", R"({"id":null,"method":"mining.set_version_mask","params":["00FFE000"]})"}});
  ASSERT_TRUE(hooks_.WaitFor([&] { return !hooks_.VersionMasks().empty(); }));
  EXPECT_EQ(hooks_.VersionMasks(), std::vector<std::string>{"00ffe000"});
  EXPECT_EQ(client_->VersionMask(), "00ffe000");
}

TEST_F(PoolFixture, AVersionMaskWithoutVersionRollingIsIgnored) {
  testing::FakePoolOptions options;
  options.version_rolling = false;
  StartConnected(options);
  Control({{"cmd", "send_raw"},
           {"line", R"({"id":null,"method":"mining.set_version_mask","params":["1fffe000"]})"}});
  EXPECT_TRUE(WaitForLog("version rolling was not granted"));
  EXPECT_FALSE(client_->VersionRolling());
  EXPECT_TRUE(hooks_.VersionMasks().empty());
}

// A line without a line feed is held only up to the limit; past it the
// connection ends and the client redials.
TEST_F(PoolFixture, UnterminatedLineWithinTheLimitWaitsForItsEnd) {
  StartConnected();
  Control({{"cmd", "send_raw"}, {"line", R"({"id":null,"method":"mining.set_difficulty",)"}, {"newline", false}});
  Control({{"cmd", "send_raw"}, {"line", R"("params":[32]})"}});
  ASSERT_TRUE(hooks_.WaitFor([&] { return !hooks_.Difficulties().empty(); }));
  EXPECT_EQ(hooks_.Difficulties(), std::vector<double>{32});
  EXPECT_TRUE(hooks_.Disconnects().empty());
}

}  // namespace
}  // namespace orefold::upstream
