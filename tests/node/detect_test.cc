// Local node detection against fakenode on loopback, with the node's data
// directory in a temporary application-data folder.
#include "node/detect.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "node/node_test_util.h"
#include "support/fakenode_process.h"
#include "support/temp_dir.h"

namespace orefold::node {
namespace {

using orefold::testing::FakeNodeProcess;
using orefold::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The user name fakenode accepts, written as the user part of a cookie file.
constexpr char kUser[] = "__cookie__";
constexpr char kPassword[] = "pa:ss:word";  // colons must survive the cookie's split

// One fakenode serves the suite, with ZMQ off. Each test gets its own empty application-data
// directory, so files written in one test never reach another.
class DetectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = FakeNodeProcess::Start({.user = kUser, .password = kPassword, .zmq = false});
    ASSERT_TRUE(started) << started.error().Message();
    node_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  // Paths where the tests place bitcoin.conf and .cookie for the btc coin.
  std::filesystem::path DataDir() const { return app_data_ / ".bitcoin"; }
  std::filesystem::path ConfPath() const { return DataDir() / "bitcoin.conf"; }
  std::filesystem::path CookiePath() const { return DataDir() / ".cookie"; }

  // Creates missing parent directories first; the stream is a temporary, so the file is flushed
  // and closed at the end of the statement.
  void Write(const std::filesystem::path& path, const std::string& text) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A configuration file pointing the local tries at `port` (the node's by default).
  void WriteConf(const std::string& extra, int port = 0) const {
    // A port of 0 means the node's own RPC port.
    Write(ConfPath(), fmt::format("rpcport={}\n{}", port ? port : node_->RPCPort(), extra));
  }

  // Uses an empty SavedNode by default; the tests show such a node adds no entry to tried.
  DetectResult Detect(const SavedNode& saved = {}, std::string_view coin = "btc") const {
    return DetectLocalNode(coin, saved, app_data_.Path());
  }

  // Each success check wants the node's exact login and state (regtest at height 200, fully
  // synced) and an empty tried list, meaning no failed attempt was recorded first.
  static void ExpectFakeNode(const DetectResult& result, std::string_view method) {
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.auth_method, method);
    EXPECT_EQ(result.host, "127.0.0.1");
    EXPECT_EQ(result.port, node_->RPCPort());
    EXPECT_EQ(result.username, kUser);
    EXPECT_EQ(result.password, kPassword);
    EXPECT_EQ(result.chain, "regtest");
    EXPECT_EQ(result.block_height, 200);
    EXPECT_DOUBLE_EQ(result.sync_percent, 100);
    EXPECT_EQ(result.node_version, "/FakeNode:0.1.0/");
    EXPECT_THAT(result.tried, IsEmpty());
  }

  static inline FakeNodeProcess* node_ = nullptr;
  TempDir app_data_;
};

TEST_F(DetectTest, FoundFromCookie) {
  WriteConf("");
  // The cookie's trailing newline must be stripped, and the password split at the first colon
  // only.
  Write(CookiePath(), fmt::format("{}:{}\n", kUser, kPassword));
  ExpectFakeNode(Detect(), "cookie");
}

// With regtest=1 and a [regtest] section, the cookie is read from the regtest subdirectory, and
// the stale one at the top level is ignored.
TEST_F(DetectTest, CookieOfTheNetworkTheConfigurationSelects) {
  Write(ConfPath(), fmt::format("regtest=1\n[regtest]\nrpcport={}\n", node_->RPCPort()));
  Write(CookiePath(), "__cookie__:stale");
  Write(DataDir() / "regtest" / ".cookie", fmt::format("{}:{}", kUser, kPassword));
  ExpectFakeNode(Detect(), "cookie");
}

TEST_F(DetectTest, FoundFromConfigurationFile) {
  // rpcuser appears twice, and the later value must win.
  WriteConf(fmt::format("rpcuser=old\nrpcuser={}\nrpcpassword={}\n", kUser, kPassword));
  ExpectFakeNode(Detect(), "config");
}

// The saved login is tried before the wrong cookie, so the reported method is saved.
TEST_F(DetectTest, SavedLoginComesFirst) {
  WriteConf("");
  Write(CookiePath(), "__cookie__:wrong");
  const SavedNode saved{.port = node_->RPCPort(), .username = kUser, .password = kPassword};
  ExpectFakeNode(Detect(saved), "saved");
}

TEST_F(DetectTest, SavedTlsLoginIsNeverSentInPlainText) {
  // fakenode speaks plain HTTP: had the login gone out without TLS it would be accepted.
  WriteConf("", testing::ClosedPort());
  const SavedNode saved{
      .port = node_->RPCPort(), .username = kUser, .password = kPassword, .use_ssl = true};
  const DetectResult result = Detect(saved);
  EXPECT_FALSE(result.found);
  ASSERT_FALSE(result.tried.empty());
  EXPECT_EQ(result.tried[0],
            fmt::format("Saved credentials ({}@127.0.0.1:{}) \u2014 auth failed or unreachable",
                        kUser, node_->RPCPort()));
}

// The configuration has a password but no user and points at a closed port. Tries are listed in
// the order saved, cookie, config and default, with the default using user bitcoin on the
// configured port. When nothing is found, port is 0 and the method is empty.
TEST_F(DetectTest, NothingFoundListsEveryTry) {
  const int closed = testing::ClosedPort();
  WriteConf("rpcpassword=only\n", closed);
  const SavedNode saved{.port = node_->RPCPort(), .username = kUser, .password = "wrong"};
  const DetectResult result = Detect(saved);
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.port, 0);
  EXPECT_EQ(result.auth_method, "");
  EXPECT_THAT(
      result.tried,
      ElementsAre(
          fmt::format("Saved credentials ({}@127.0.0.1:{}) \u2014 auth failed or unreachable",
                      kUser, node_->RPCPort()),
          fmt::format("Cookie auth \u2014 {} not found", CookiePath().string()),
          fmt::format("Config auth \u2014 rpcuser/rpcpassword not found in {}",
                      ConfPath().string()),
          fmt::format("Default credentials (bitcoin@127.0.0.1:{}) \u2014 failed", closed)));
}

// A saved node without a password is skipped entirely. The cookie and config files exist but their
// logins are refused, and the default login fails on the node's port too.
TEST_F(DetectTest, FilesFoundButLoginsRefused) {
  WriteConf("rpcuser=someone\nrpcpassword=wrong\n");
  Write(CookiePath(), "__cookie__:wrong");
  const DetectResult result = Detect(SavedNode{.username = "ignored-without-password"});
  EXPECT_FALSE(result.found);
  EXPECT_THAT(
      result.tried,
      ElementsAre(fmt::format("Cookie auth ({}) \u2014 found file but RPC connection failed",
                              CookiePath().string()),
                  fmt::format("Config auth ({}) \u2014 found credentials but RPC connection failed",
                              ConfPath().string()),
                  fmt::format("Default credentials (bitcoin@127.0.0.1:{}) \u2014 failed",
                              node_->RPCPort())));
}

TEST_F(DetectTest, MalformedCookieReadsAsNotFound) {
  WriteConf("");
  // Text without a colon cannot be split into user and password, so it is reported the same way as
  // a missing file.
  Write(CookiePath(), "no-colon-here");
  const DetectResult result = Detect();
  EXPECT_FALSE(result.found);
  ASSERT_FALSE(result.tried.empty());
  EXPECT_EQ(result.tried[0], fmt::format("Cookie auth \u2014 {} not found", CookiePath().string()));
}

// For ltc the bitcoin configuration is not read: only the saved credentials and the default
// litecoin login on port 9332 are tried.
TEST_F(DetectTest, CoinWithoutNodeLocationTriesSavedThenDefault) {
  WriteConf(fmt::format("rpcuser={}\nrpcpassword={}\n", kUser, kPassword));  // not read for ltc
  const SavedNode saved{.port = testing::ClosedPort(), .username = "me", .password = "pw"};
  const DetectResult result = Detect(saved, "ltc");
  EXPECT_FALSE(result.found);
  EXPECT_THAT(result.tried,
              ElementsAre(fmt::format("Saved credentials (me@127.0.0.1:{}) \u2014 auth failed or "
                                      "unreachable",
                                      saved.port),
                          "Default credentials (litecoin@127.0.0.1:9332) \u2014 failed"));
}

}  // namespace
}  // namespace orefold::node
