// The node's own files: the configuration-file reader and the cookie reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "node/cookie.h"
#include "node/node_conf.h"
#include "node/node_location.h"
#include "support/temp_dir.h"

namespace orefold::node {
namespace {

using orefold::testing::TempDir;

// One row of the parser table: `name` becomes the test's name, `text` is passed verbatim to
// ParseNodeConf, and `want` holds the five fields compared.
struct ConfCase {
  const char* name;
  std::string text;
  NodeConf want;
};

// Defaults are what a file leaves unset, as the Plain row shows: network "main", empty host and
// port 0, so each row spells out only what its text sets.
NodeConf Conf(std::string user, std::string password, std::string network = "main",
              std::string host = "", int port = 0) {
  return NodeConf{.network = std::move(network),
                  .rpc_user = std::move(user),
                  .rpc_password = std::move(password),
                  .rpc_host = std::move(host),
                  .rpc_port = port};
}

// Each row pins one rule. In RegtestFlagSelectsItsSection, regtest=1 makes the network regtest, so
// the [regtest] port 18443 is taken, the [main] port 8332 is skipped, and top-level user and
// password still apply. With chain=test, test.rpcuser beats a later plain rpcuser. A bare IPv6
// host gains brackets. An rpcconnect with user info, a path or port 0 is refused whole, and a 64
// KiB line stops reading, so later keys are lost.
const ConfCase kConfCases[] = {
    {"Plain", "rpcuser=alice\nrpcpassword=secret\n", Conf("alice", "secret")},
    {"LaterLineWins", "rpcuser=old\nrpcpassword=p\nrpcuser=new\n", Conf("new", "p")},
    {"CommentsBlanksAndCrlf", "# rpcuser=commented\r\n\r\n  rpcuser=bob  \r\nrpcpassword=x\r\n",
     Conf("bob", "x")},
    {"SpacesAroundEquals", "rpcuser = carol\nrpcpassword =  a b#c \n", Conf("carol", "a b#c")},
    {"PasswordKeepsEqualsSigns", "rpcuser=u\nrpcpassword=abc==\n", Conf("u", "abc==")},
    {"OnlyPassword", "rpcpassword=p\n", Conf("", "p")},
    {"NoFinalNewline", "rpcuser=u\nrpcpassword=p", Conf("u", "p")},
    {"OtherNetworkSectionIgnored", "rpcuser=u\n[test]\nrpcpassword=testpw\nrpcport=18332\n",
     Conf("u", "")},
    {"MainSectionCounts", "rpcuser=u\n[main]\nrpcpassword=mainpw\n", Conf("u", "mainpw")},
    {"RegtestFlagSelectsItsSection",
     "regtest=1\nrpcuser=top\nrpcpassword=toppw\n[main]\nrpcport=8332\n[regtest]\nrpcport=18443\n",
     Conf("top", "toppw", "regtest", "", 18443)},
    {"NetworkValueWinsOverLaterTopLevel", "test.rpcuser=sec\nrpcuser=top\nchain=test\n",
     Conf("sec", "", "test")},
    {"PrefixedKey", "testnet=1\ntest.rpcport=18332\nmain.rpcport=8332\n",
     Conf("", "", "test", "", 18332)},
    {"FlagZeroIsOff", "regtest=0\nrpcport=8332\n", Conf("", "", "main", "", 8332)},
    {"ChainName", "chain=signet\nsignet.rpcuser=s\n", Conf("s", "", "signet")},
    {"BadPortsIgnored", "rpcport=abc\nrpcport=65536\n", Conf("", "")},
    {"RpcConnectWithPort", "rpcconnect=127.0.0.2:9000\n", Conf("", "", "main", "127.0.0.2", 9000)},
    {"RpcPortWinsOverConnectPort", "rpcport=9001\nrpcconnect=localhost:9000\n",
     Conf("", "", "main", "localhost", 9001)},
    {"BracketedIPv6", "rpcconnect=[::1]:9002\n", Conf("", "", "main", "[::1]", 9002)},
    {"BareIPv6", "rpcconnect=::1\n", Conf("", "", "main", "[::1]")},
    {"ConnectWithUserInfoRefused", "rpcconnect=evil@127.0.0.1\n", Conf("", "")},
    {"ConnectWithPathRefused", "rpcconnect=127.0.0.1/x\n", Conf("", "")},
    {"ConnectWithBadPortRefused", "rpcconnect=127.0.0.1:0\n", Conf("", "")},
    {"LongLineEndsReading", "rpcuser=u\n# " + std::string(64 * 1024, 'x') + "\nrpcpassword=p\n",
     Conf("u", "")},
};

class ParseNodeConfTest : public ::testing::TestWithParam<ConfCase> {};

TEST_P(ParseNodeConfTest, Reads) {
  const NodeConf got = ParseNodeConf(GetParam().text);
  const NodeConf& want = GetParam().want;
  EXPECT_EQ(got.network, want.network);
  EXPECT_EQ(got.rpc_user, want.rpc_user);
  EXPECT_EQ(got.rpc_password, want.rpc_password);
  EXPECT_EQ(got.rpc_host, want.rpc_host);
  EXPECT_EQ(got.rpc_port, want.rpc_port);
}

// The generator uses each row's `name` as the test name, so names must stay unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ParseNodeConfTest, ::testing::ValuesIn(kConfCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadNodeConfTest, MissingFileGivesTheSystemError) {
  TempDir dir;
  // The fresh TempDir is empty, so this path does not exist, and the error is the "open config"
  // prefix followed by the system's text.
  const auto conf = ReadNodeConf(dir / "bitcoin.conf");
  ASSERT_FALSE(conf);
  EXPECT_EQ(conf.error().Message(), "open config: No such file or directory");
}

// A non-empty want_error means the read must fail with exactly that message; the user and password
// fields are then not checked.
struct CookieCase {
  const char* name;
  std::string content;
  std::string want_user;
  std::string want_password;
  std::string want_error;  // empty: read
};

// The split is at the first colon only, so a:b:c stays whole as the password. Surrounding spaces
// and the CRLF reach neither part, and text with no colon, or no text at all, is refused.
const CookieCase kCookieCases[] = {
    {"Plain", "__cookie__:abc123", "__cookie__", "abc123", ""},
    {"PasswordWithColons", "__cookie__:a:b:c", "__cookie__", "a:b:c", ""},
    {"TrimmedBothEnds", "  u:p \r\n", "u", "p", ""},
    {"NoColon", "justtext\n", "", "", "invalid cookie format"},
    {"Empty", "", "", "", "invalid cookie format"},
};

class CookieTest : public ::testing::TestWithParam<CookieCase> {};

TEST_P(CookieTest, Reads) {
  TempDir dir;
  // Binary mode writes the bytes unchanged, CRLF included, and the temporary stream is closed at
  // the end of this statement, before ReadCookieAuth opens the file.
  std::ofstream(dir / ".cookie", std::ios::binary) << GetParam().content;
  const auto login = ReadCookieAuth(dir / ".cookie");
  if (!GetParam().want_error.empty()) {
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().Message(), GetParam().want_error);
    return;
  }
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(login->username, GetParam().want_user);
  EXPECT_EQ(login->password, GetParam().want_password);
}

INSTANTIATE_TEST_SUITE_P(Contents, CookieTest, ::testing::ValuesIn(kCookieCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CookieTest, MissingFile) {
  TempDir dir;
  const auto login = ReadCookieAuth(dir / ".cookie");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().Message(), "read cookie: No such file or directory");
}

TEST(NodeLocationTest, KnownCoinsOnly) {
  const auto btc = LocateNode("btc", "/home/u");
  ASSERT_TRUE(btc);
  EXPECT_EQ(btc->data_dir, std::filesystem::path("/home/u/.bitcoin"));
  EXPECT_EQ(btc->config_file, std::filesystem::path("/home/u/.bitcoin/bitcoin.conf"));
  EXPECT_EQ(LocateNode("dgb", "/home/u")->config_file,
            std::filesystem::path("/home/u/.digibyte/digibyte.conf"));
  // A label outside the known set and an empty home directory both give no location.
  EXPECT_FALSE(LocateNode("ltc", "/home/u"));
  EXPECT_FALSE(LocateNode("btc", ""));
}

// Only the main network's cookie sits in the data directory itself. Other networks use a
// subdirectory whose name may differ ("test" goes to testnet3), and an unknown name such as
// ../../etc falls back to the data directory instead of being joined into the path.
TEST(NodeLocationTest, CookieOfTestNetworksInTheirSubdirectory) {
  const std::filesystem::path dir = "/d";
  EXPECT_EQ(CookieFile(dir, "main"), dir / ".cookie");
  EXPECT_EQ(CookieFile(dir, "regtest"), dir / "regtest" / ".cookie");
  EXPECT_EQ(CookieFile(dir, "test"), dir / "testnet3" / ".cookie");
  EXPECT_EQ(CookieFile(dir, "../../etc"), dir / ".cookie");
}

}  // namespace
}  // namespace orefold::node
