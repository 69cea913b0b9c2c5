// The App's node operations against fakenode on loopback: detection through
// the App (the detailed cases live with the detection itself), connection
// tests, and a new node login reaching the node through the running client.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "appcore/secrets.h"
#include "appcore/settings_app_fixture.h"
#include "node/node_test_util.h"
#include "support/fakenode_process.h"

namespace orefold::appcore::testing {
namespace {

using orefold::testing::FakeNodeProcess;
using JSON = nlohmann::ordered_json;

// One fakenode process serves the whole suite, so node-side state such as its auth log builds up
// across tests. Each test still builds its own App through Start.
class NodeOpsTest : public SettingsAppTest {
 protected:
  static void SetUpTestSuite() {
    auto started = FakeNodeProcess::Start({.zmq = false});
    ASSERT_TRUE(started) << started.error().Message();
    node_ = std::move(*started);
  }
  static void TearDownTestSuite() { node_.reset(); }

  static int Port() { return node_->RPCPort(); }
  // The configuration's node section: fakenode's address with this login.
  static JSON NodeSection(const std::string& password, bool use_ssl = false) {
    return {{"port", Port()}, {"username", "user"}, {"password", password}, {"useSSL", use_ssl}};
  }
  // Files go into the App data folder's .bitcoin directory, from where the detection tests below
  // pick up the node's configuration and cookie.
  void WriteNodeFile(const std::string& name, const std::string& text) const {
    const auto path = AppData() / ".bitcoin" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // The node's logins since entry `from` of its log.
  static std::vector<std::string> LoginsSince(std::size_t from) {
    // getauthlog returns the node's whole log as JSON text. Entries from index `from` on are each
    // turned into "user:password:ok" or "user:password:refused".
    const JSON log = JSON::parse(node_->Call("getauthlog").value());
    std::vector<std::string> logins;
    for (std::size_t i = from; i < log.size(); ++i) {
      logins.push_back(fmt::format("{}:{}:{}", log[i]["user"].get<std::string>(),
                                   log[i]["password"].get<std::string>(),
                                   log[i]["accepted"].get<bool>() ? "ok" : "refused"));
    }
    return logins;
  }

  static inline std::unique_ptr<FakeNodeProcess> node_;
};

// Each case supplies exactly one source of credentials, and an empty string means that source is
// absent.
struct DetectCase {
  const char* name;
  const char* cookie;      // written as the node's cookie when set
  const char* conf_login;  // added to the node's configuration file
  const char* saved_password;
  // The authMethod value the result must report; it also appears in the log line.
  const char* auth_method;
  std::string password;  // as the page receives it
};

class DetectNodeTest : public NodeOpsTest, public ::testing::WithParamInterface<DetectCase> {};

// The configuration file always names fakenode's port, while the login comes from the cookie, the
// configuration file or the saved settings. The result must report the matching authMethod and an
// empty tried list.
TEST_P(DetectNodeTest, FindsTheNodeAndLogsHow) {
  const DetectCase& c = GetParam();
  WriteNodeFile("bitcoin.conf", fmt::format("rpcport={}\n{}", Port(), c.conf_login));
  if (*c.cookie) WriteNodeFile(".cookie", c.cookie);
  Start({{"node", NodeSection(c.saved_password)}});

  const nlohmann::ordered_json found = app_.Node().DetectNode("btc");
  EXPECT_EQ(found, (nlohmann::ordered_json{{"found", true},
                                           {"host", "127.0.0.1"},
                                           {"port", Port()},
                                           {"username", "user"},
                                           {"password", c.password},
                                           {"authMethod", c.auth_method},
                                           {"nodeVersion", "/FakeNode:0.1.0/"},
                                           {"chain", "regtest"},
                                           {"blockHeight", 200},
                                           {"syncPercent", 100.0},
                                           {"tried", JSON::array()}}));
  EXPECT_TRUE(Logged("detecting local node for coin: btc"));
  EXPECT_TRUE(Logged(fmt::format("detected node: /FakeNode:0.1.0/ on 127.0.0.1:{} (auth: {})",
                                 Port(), c.auth_method)));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DetectNodeTest,
    ::testing::Values(
        DetectCase{"Cookie", "user:pass", "", "", "cookie", "pass"},
        DetectCase{"ConfigFile", "", "rpcuser=user\nrpcpassword=pass\n", "", "config", "pass"},
        // The saved password is never sent back in clear.
        DetectCase{"SavedLogin", "", "", "pass", "saved", std::string(kMaskedSecret)}),
    [](const auto& info) { return std::string(info.param.name); });

// fakenode speaks plain HTTP: the saved login is right, and fails only
// because it is tried over TLS as saved.
TEST_F(NodeOpsTest, SavedTlsLoginStaysTlsAndEveryFailedTryIsLogged) {
  // The node's configuration names a closed port and holds no login, so every source fails. Four
  // tries are reported with the saved login first, and each is logged with a "detect: " prefix.
  WriteNodeFile("bitcoin.conf", fmt::format("rpcport={}\n", node::testing::ClosedPort()));
  Start({{"node", NodeSection("pass", /*use_ssl=*/true)}});

  const nlohmann::ordered_json result = app_.Node().DetectNode("btc");
  EXPECT_EQ(result["found"], false);
  const auto tried = result["tried"].get<std::vector<std::string>>();
  ASSERT_THAT(tried, ::testing::SizeIs(4));
  EXPECT_EQ(tried[0],
            fmt::format("Saved credentials (user@127.0.0.1:{}) \u2014 auth failed or unreachable",
                        Port()));
  for (const auto& line : tried) EXPECT_TRUE(Logged("detect: " + line)) << line;
  EXPECT_TRUE(Logged("no local node detected"));
}

TEST_F(NodeOpsTest, TestNodeConnectionReportsTheChainOrWhyNot) {
  Start({{"node", NodeSection("pass")}});
  const auto ok = app_.Node().TestNodeConnection("127.0.0.1", Port(), "user", "pass", false);
  ASSERT_TRUE(ok) << ok.error().Message();
  // The difficulty is compared with the result's own value, so only the other fields are fixed by
  // this check.
  EXPECT_EQ(nlohmann::ordered_json(*ok), (nlohmann::ordered_json{{"connected", true},
                                         {"chain", "regtest"},
                                         {"blocks", 200},
                                         {"headers", 200},
                                         {"difficulty", ok->difficulty},
                                         {"syncPercent", 100.0},
                                         {"pruned", false}}));
  EXPECT_TRUE(
      app_.Node().TestNodeConnection("127.0.0.1", Port(), "user", std::string(kMaskedSecret), false))
      << "a masked password stands for the saved one";

  // A wrong password on the live port and the right password on a closed port both fail with the
  // same "connection failed: " prefix.
  struct Refused {
    int port;
    const char* password;
  };
  for (const auto& [port, password] :
       {Refused{Port(), "wrong"}, Refused{node::testing::ClosedPort(), "pass"}}) {
    const auto failed = app_.Node().TestNodeConnection("127.0.0.1", port, "user", password, false);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().Message(), ::testing::StartsWith("connection failed: "));
  }
}

// The first connect with the old password is refused and leaves the status disconnected. After
// UpdateConfig, the mark taken from the auth log limits LoginsSince to later logins, each of which
// must use the new password and be accepted.
TEST_F(NodeOpsTest, NewPasswordReachesTheNodeThroughTheRunningClient) {
  Start({{"node", NodeSection("old")}});
  const auto refused = app_.Node().ConnectNode();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), ::testing::StartsWith("connection failed: "));
  EXPECT_FALSE(app_.Node().GetNodeStatus().connected);

  ASSERT_TRUE(app_.UpdateConfig({nlohmann::ordered_json{{"node", {{"password", "pass"}}}}}));
  const std::size_t mark = JSON::parse(node_->Call("getauthlog").value()).size();
  const auto connected = app_.Node().ConnectNode();
  ASSERT_TRUE(connected) << connected.error().Message();
  EXPECT_EQ(connected->node_version, "/FakeNode:0.1.0/");
  // Only the running client's own request sets its connected flag.
  ASSERT_TRUE(node::testing::WaitFor([&] { return app_.Node().GetNodeStatus().connected; }));
  for (const auto& login : LoginsSince(mark)) EXPECT_EQ(login, "user:pass:ok");

  // Once connected, the status reports the regtest chain, no syncing and zero connections.
  const auto status = app_.Node().GetNodeStatus();
  ASSERT_TRUE(status.chain);
  EXPECT_EQ(status.chain->chain, "regtest");
  EXPECT_EQ(status.syncing, false);
  EXPECT_EQ(status.connections, 0);
}

}  // namespace
}  // namespace orefold::appcore::testing
