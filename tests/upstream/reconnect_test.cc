// The reconnect loop: every way a connection can end brings the client back
// with the pool's new extranonce, reported once through each hook; refused
// redials back off.
#include <thread>

#include "upstream/pool_fixture.h"

namespace orefold::upstream {
namespace {

struct LossCase {
  std::string name;
  nlohmann::json command;       // sent to the pool's control port; null: none
  std::string disconnect_text;  // what OnDisconnect reports
};

class ReconnectTest : public PoolFixture, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ReconnectTest, ComesBackWithTheNewExtranonce) {
  const LossCase& c = GetParam();
  ClientSettings settings = FastSettings();
  if (c.command.is_null()) settings.silence_timeout = 300ms;
  StartConnected({.extranonce1 = "0a0b0c0d"}, settings);
  Control({{"cmd", "set_next_extranonce1"}, {"extranonce1", "11223344"}});
  if (!c.command.is_null()) Control(c.command);

  ASSERT_TRUE(hooks_.WaitFor([&] { return hooks_.Reconnects() == 1; })) << c.name;
  EXPECT_EQ(client_->Extranonce1(), "11223344");
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_TRUE(client_->IsAuthorized());
  ASSERT_EQ(hooks_.Disconnects().size(), 1u);
  EXPECT_TRUE(hooks_.Disconnects()[0].starts_with(c.disconnect_text)) << hooks_.Disconnects()[0];
  EXPECT_EQ(LogLines("read error: " + c.disconnect_text), 1);
  EXPECT_EQ(LogLines("reconnected to " + pool_->Address() + " (en1=11223344"), 1);
  // Jobs keep flowing on the new connection.
  const std::string job_id = Control({{"cmd", "notify"}, {"clean", true}})["job_id"];
  ASSERT_TRUE(hooks_.WaitFor([&] { return LastJob().job_id == job_id; }));
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ReconnectTest,
    ::testing::Values(
        LossCase{"drop", {{"cmd", "drop"}}, "connection closed by the pool"},
        LossCase{"client.reconnect", {{"cmd", "reconnect"}, {"wait", 0}}, "pool requested reconnect"},
        LossCase{"client.reconnect elsewhere",
                 {{"cmd", "reconnect"}, {"host", "192.0.2.1"}, {"port", 1}, {"wait", 0}},
                 "pool requested reconnect"},
        LossCase{"oversized line", {{"cmd", "send_oversized"}, {"bytes", 40000}},
                 "line from the pool longer than 16384 bytes"},
        LossCase{"silence", nullptr, "no data from the pool for 300ms"}),
    [](const auto& info) {
      std::string name;
      for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The pool refuses every connection for a while: the waits grow (with jitter)
// up to the cap instead of hammering it at a fixed pace.
TEST_F(PoolFixture, RefusedRedialsBackOffUpToTheCap) {
  StartConnected();
  Control({{"cmd", "refuse"}, {"seconds", 1.5}});
  Control({{"cmd", "drop"}});
  ASSERT_TRUE(hooks_.WaitFor([&] { return hooks_.Reconnects() == 1; }, 10s));

  std::vector<int> waits_ms;
  for (const auto& entry : log_->GetEntries(0)) {
    const auto& text = entry.Message;
    if (!text.starts_with("reconnecting in ")) continue;
    const std::string value = text.substr(16, text.find("...") - 16);
    waits_ms.push_back(value.ends_with("ms") ? std::stoi(value)
                                             : static_cast<int>(std::stod(value) * 1000));
  }
  // Refused dials show up as dial failures or as handshakes the pool cut off.
  ASSERT_GE(waits_ms.size(), 4u);
  EXPECT_EQ(waits_ms[0], 50);
  for (std::size_t i = 1; i < waits_ms.size(); ++i) {
    EXPECT_GE(waits_ms[i], std::min(2 * waits_ms[i - 1], 400)) << i;
    EXPECT_LT(waits_ms[i], 400 + 20) << i;
  }
  EXPECT_GE(waits_ms.back(), 400);
}

TEST_F(PoolFixture, SetExtranonceIsAppliedAndReportedLikeAReconnect) {
  StartConnected({.extranonce2_size = 8});
  Control({{"cmd", "set_extranonce"}, {"extranonce1", "deadbeef"}, {"extranonce2_size", 4}});
  ASSERT_TRUE(hooks_.WaitFor([&] { return hooks_.Reconnects() == 1; }));
  EXPECT_EQ(client_->Extranonce1(), "deadbeef");
  EXPECT_EQ(client_->Extranonce2Size(), 4);
  EXPECT_EQ(client_->PrefixBytes(), 1);
  EXPECT_EQ(client_->LocalEN2Size(), 3);
  EXPECT_TRUE(hooks_.Disconnects().empty());
  // Shares on the next job use the new size and are accepted.
  const std::string job_id = Control({{"cmd", "notify"}, {"clean", true}})["job_id"];
  ASSERT_TRUE(hooks_.WaitFor([&] { return LastJob().job_id == job_id; }));
  EXPECT_TRUE(client_->SubmitShare(ShareOn(LastJob())).accepted);
}

}  // namespace
}  // namespace orefold::upstream
