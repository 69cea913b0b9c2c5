// The App's operations and events through the bridge, with a real App on a
// temporary configuration whose every peer address is a dead loopback port.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <fstream>
#include <set>

#include "appcore/app.h"
#include "bridge/app_operations.h"
#include "bridge/bridge.h"
#include "bridge/bridge_client.h"
#include "config/config.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "shell/headless_host.h"
#include "support/temp_dir.h"

namespace orefold::bridge {
namespace {

// Binding port 0 makes the system pick an unused port. The acceptor closes on return, so nothing
// listens there afterwards. This serves both as the dead peer port and as a free port for the
// stratum server.
int FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Arguments each operation is called with; every registered name needs a row.
nlohmann::json ArgumentsFor(const std::string& op, int dead_port) {
  // Every row is a JSON array holding the arguments in order. Peer addresses use the dead port,
  // loopback addresses or a loopback range, so no call leaves the machine.
  const std::map<std::string, nlohmann::json> table = {
      {"SwitchActivePool", {"A"}},
      {"DetectNode", {"btc"}},
      {"TestNodeConnection", {"127.0.0.1", dead_port, "user", "secret", false}},
      {"UpdateConfig", nlohmann::json::array({nlohmann::json::object()})},
      {"ValidateAddress", {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "btc"}},
      {"TestUpstreamConnection",
       {"stratum+tcp://127.0.0.1:" + std::to_string(dead_port), "worker", "x"}},
      {"GetHashrateHistory", {"1h"}},
      {"GetMinerHashrateHistory", {"session-1"}},
      {"ForgetMiner", {"offline:rig1"}},
      {"GetDeviceHistory", {"127.0.0.2"}},
      {"ConfigureMiner", {"127.0.0.9"}},
      {"ScanForMiners", {"127.0.0.0/24"}},
      {"ConnectDevice", {"127.0.0.9"}},
      {"GetRecentLogs", {10}},
      {"SetLogLevel", {"info"}},
      {"SetLANPage", {true}},
      {"SetStartAtLogin", {true}},
      {"GetNotifications", {20}},
      {"TestNotifyChannel", {"page"}},
  };
  // An operation without a row gets an empty array, which suits only operations that take no
  // arguments. Any other operation missing here would get 400 and fail the 200 check in the
  // routing test.
  const auto it = table.find(op);
  return it == table.end() ? nlohmann::json::array() : it->second;
}

// A real App runs with a configuration and data directory inside a temporary directory. The bridge
// is wired to the App as its operation table, its host's event target and the LAN listener.
class AppBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment variables are set before the config file is written and before OnStartup.
    // This way the App finds its paths, listen host and device port under the test's directory and
    // loopback.
    const std::string dead = std::to_string(dead_port_);
    ::setenv(config::kConfigFileEnv, (dir_ / "config.json").c_str(), 1);
    ::setenv(config::kDataDirEnv, (dir_ / "data").c_str(), 1);
    ::setenv("OREFOLD_LOCAL_ADDRESS", "127.0.0.1", 1);
    ::setenv("OREFOLD_DEVICE_PORT", dead.c_str(), 1);
    ::setenv("OREFOLD_LISTEN_HOST", "127.0.0.1", 1);
    ::setenv("OREFOLD_APPDATA", dir_.Path().c_str(), 1);
    // The LAN page on a loopback stand-in; the autostart entry in the test's directory.
    ::setenv("OREFOLD_LAN_PAGE_ADDRESS", "127.0.0.2", 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    // Solo mode points the node and the proxy URL at the dead port. The stratum server gets its
    // own free port so that it can bind.
    std::ofstream(dir_ / "config.json") << R"({"miningMode": "solo",
        "node": {"host": "127.0.0.1", "port": )" << dead << R"(},
        "stratum": {"port": )" << FreePort() << R"(},
        "proxy": {"url": "stratum+tcp://127.0.0.1:)" << dead << R"("}})";
    // The bridge is started before SetHost and SetListener because both are handed the started
    // bridge. OnStartup comes last, once the host and listener are in place.
    auto started = Bridge::Start(AppOperations(app_), {});
    ASSERT_TRUE(started) << started.error().Message();
    bridge_ = std::move(*started);
    app_.SetHost(std::make_shared<shell::HeadlessHost>([this] { return app_.OnBeforeClose(); },
                                                       bridge_));
    app_.LAN().SetListener(bridge_);
    app_.OnStartup();
  }
  // The bridge is stopped before the App shuts down. The environment is cleared because setenv
  // changes the whole process, and later tests would otherwise inherit these paths.
  void TearDown() override {
    if (bridge_) bridge_->Stop();
    app_.OnShutdown();
    for (const char* name : {config::kConfigFileEnv, config::kDataDirEnv, "OREFOLD_LOCAL_ADDRESS",
                             "OREFOLD_DEVICE_PORT", "OREFOLD_LISTEN_HOST", "OREFOLD_APPDATA",
                             "OREFOLD_LAN_PAGE_ADDRESS", "XDG_CONFIG_HOME"}) {
      ::unsetenv(name);
    }
  }

  // Members are initialised in declaration order, so the temporary directory exists before
  // dead_port_ is chosen and before app_ is built. bridge_ stays empty until SetUp.
  orefold::testing::TempDir dir_;
  const int dead_port_ = FreePort();
  appcore::App app_{std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>()};
  std::shared_ptr<Bridge> bridge_;
};

// Each registered operation is called once with its row. The answer must be 200 with a JSON object
// holding exactly one key, result or error.
TEST_F(AppBridgeTest, EveryOperationIsRoutedAndAnswersJSON) {
  const OperationTable operations = AppOperations(app_);
  for (const auto& [op, unused] : operations) {
    const auto answer =
        testing::Call(bridge_->Port(), bridge_->Token(), op, ArgumentsFor(op, dead_port_).dump());
    EXPECT_EQ(answer.status, 200) << op << ": " << answer.body;
    const auto body = answer.JSON();
    EXPECT_TRUE(body.is_object() && body.size() == 1 &&
                (body.contains("result") || body.contains("error")))
        << op << ": " << answer.body;
  }
  // The names the page uses today; one dropped from the table is a broken page.
  for (const char* op : {"StartStratum", "StopStratum", "IsStratumRunning", "Shutdown", "ShowWindow",
                         "GetShareBars", "GetLastShare", "SwitchActivePool", "GetDashboardStats",
                         "GetMiners", "GetFleetOverview", "GetRecentLogs", "GetDatabaseInfo",
                         "CompactDatabase", "ClearStatistics", "DetectNode", "TestNodeConnection",
                         "GetNodeStatus", "ConnectNode", "GetConfig", "UpdateConfig",
                         "ValidateAddress", "GetCoinList", "TestUpstreamConnection",
                         "GetUpstreamStatus", "GetProxyDiagnostics", "WindowMinimise",
                         "WindowToggleMaximise", "WindowIsMaximised", "WindowClose",
                         "WindowStartDrag"}) {
    // The table must still contain every name in this list; entries beyond these are allowed.
    EXPECT_TRUE(operations.contains(op)) << op;
  }
}

// GetMiningMode reflects the solo configuration, and operations with nothing to return give result
// null. A string where a count is expected, four arguments instead of five, or 4294967296 (2 to
// the 32nd) is refused with 400 before the operation runs.
TEST_F(AppBridgeTest, ResultsAndErrorsKeepTheirShape) {
  auto call = [this](const std::string& op, const std::string& args = "[]") {
    return testing::Call(bridge_->Port(), bridge_->Token(), op, args).JSON();
  };
  EXPECT_EQ(call("GetMiningMode"), nlohmann::json({{"result", "solo"}}));
  EXPECT_EQ(call("IsStratumRunning"), nlohmann::json({{"result", false}}));
  EXPECT_EQ(call("StopStratum"), nlohmann::json({{"result", nullptr}}));
  EXPECT_EQ(call("GetLastShare"), nlohmann::json({{"result", nullptr}}));
  EXPECT_TRUE(call("SwitchActivePool", R"(["A"])").contains("error"));
  EXPECT_EQ(call("GetRecentLogs", "[1]")["result"].size(), 1u);
  EXPECT_EQ(testing::Call(bridge_->Port(), bridge_->Token(), "GetRecentLogs", R"(["1"])").status, 400);
  EXPECT_EQ(testing::Call(bridge_->Port(), bridge_->Token(), "TestNodeConnection",
                          R"(["127.0.0.1", 1, "u", "p"])").status,
            400);
  EXPECT_EQ(testing::Call(bridge_->Port(), bridge_->Token(), "GetRecentLogs", "[4294967296]").status,
            400);
}

// StopStratum logs a line that reaches the socket as a log:entry event. Other events may come
// first, so up to 20 are read. Next returning none ends the loop early.
TEST_F(AppBridgeTest, AnAppEventReachesTheEventSocket) {
  testing::EventClient events(bridge_->Port(), "/api/events?token=" + bridge_->Token(), {});
  ASSERT_EQ(events.Status(), 101);
  ASSERT_TRUE(app_.StopStratum());
  auto event = events.Next();
  for (int seen = 0; event && seen < 20; ++seen, event = events.Next()) {
    if ((*event)["name"] == "log:entry" &&
        (*event)["payload"]["message"] == "stratum server stopped") {
      return;
    }
  }
  FAIL() << "the log entry never arrived";
}

// The token is sent both as a bearer header and in an event socket query. The log is checked to be
// non-empty, so that the token's absence from it means something.
TEST_F(AppBridgeTest, TheTokenNeverReachesTheLog) {
  testing::Call(bridge_->Port(), bridge_->Token(), "GetConfig");
  testing::EventClient events(bridge_->Port(), "/api/events?token=" + bridge_->Token(), {});
  app_.GetLogger()->Close();  // every queued line written
  std::ifstream log(dir_ / "data" / "logs" / "orefold.log");
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(bridge_->Token()), std::string::npos);
}

}  // namespace
}  // namespace orefold::bridge
