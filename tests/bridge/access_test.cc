// Who may reach the bridge: token, Host, Origin, method, content type, body.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "bridge/access.h"
#include "bridge/bridge_fixture.h"
#include "bridge/static_files.h"

namespace orefold::bridge {
namespace {

namespace http = boost::beast::http;
using testing::Headers;

TEST(HostRulesTest, LoopbackNamesWithOurPortOnly) {
  const HostRules rules("127.0.0.1", 8080);
  struct Case {
    const char* host;
    bool allowed;
  };
  for (const Case& c : {Case{"127.0.0.1:8080", true}, Case{"localhost:8080", true},
                        Case{"LOCALHOST:8080", true}, Case{"127.1.2.3:8080", true},
                        Case{"127.0.0.1:8081", false}, Case{"127.0.0.1", false},
                        Case{"evil.example:8080", false}, Case{"127.0.0.1.evil.example:8080", false},
                        Case{"127.evil:8080", false}, Case{"", false}}) {
    EXPECT_EQ(rules.HostAllowed(c.host), c.allowed) << c.host;
  }
  // Origin matching includes the scheme, so the https form of an allowed address is refused. The
  // literal string null is refused too.
  EXPECT_TRUE(rules.OriginAllowed("http://localhost:8080"));
  EXPECT_FALSE(rules.OriginAllowed("http://evil.example:8080"));
  EXPECT_FALSE(rules.OriginAllowed("https://127.0.0.1:8080"));
  EXPECT_FALSE(rules.OriginAllowed("null"));
}

// With a non-loopback bind address, only that exact address name is accepted. A neighbouring
// address on the same port is not.
TEST(HostRulesTest, AnotherBoundAddressIsAcceptedByItsOwnName) {
  const HostRules rules("10.0.0.5", 8080);
  EXPECT_TRUE(rules.HostAllowed("10.0.0.5:8080"));
  EXPECT_FALSE(rules.HostAllowed("10.0.0.6:8080"));
}

// The token must be a parameter named exactly token, either first or after an ampersand. A name
// that only ends in token, or a target with no query, yields an empty string.
TEST(QueryTokenTest, FindsTheParameter) {
  EXPECT_EQ(QueryToken("/api/events?token=abc"), "abc");
  EXPECT_EQ(QueryToken("/api/events?x=1&token=abc&y=2"), "abc");
  EXPECT_EQ(QueryToken("/api/events?mytoken=abc"), "");
  EXPECT_EQ(QueryToken("/api/events"), "");
}

// Each case keeps every check valid but one, so the status names the check that refused it: 401
// token, 421 Host, 403 Origin, 405 method, 415 content type, 400 body shape or argument count, 404
// unknown name, 413 size.
TEST_F(BridgeTest, CallsAreRefusedWithoutEveryCheck) {
  const std::string bearer = "Bearer " + Token();
  const std::string json = "application/json";
  const std::string host = "127.0.0.1:" + std::to_string(Port());
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    std::string body;
    Headers headers;
    int status;
  };
  // Calls refuse a token given in the query, although the event socket accepts one. The oversized
  // body is 2 << 20 = 2,097,152 x characters plus four bracket and quote bytes. The last case
  // shows that a charset parameter on the JSON type, and an Origin equal to the own Host, are both
  // accepted.
  const Case cases[] = {
      {"no token", http::verb::post, "/api/Echo", "[1]", {{"Content-Type", json}}, 401},
      {"wrong token", http::verb::post, "/api/Echo", "[1]",
       {{"Authorization", "Bearer " + std::string(64, '0')}, {"Content-Type", json}}, 401},
      {"token in the query", http::verb::post, "/api/Echo?token=" + Token(), "[1]",
       {{"Content-Type", json}}, 401},
      {"foreign host", http::verb::post, "/api/Echo", "[1]",
       {{"Authorization", bearer}, {"Content-Type", json}, {"Host", "evil.example:" + std::to_string(Port())}},
       421},
      {"foreign origin", http::verb::post, "/api/Echo", "[1]",
       {{"Authorization", bearer}, {"Content-Type", json}, {"Origin", "http://evil.example"}}, 403},
      {"GET", http::verb::get, "/api/Echo", "", {{"Authorization", bearer}}, 405},
      {"form body", http::verb::post, "/api/Echo", "[1]",
       {{"Authorization", bearer}, {"Content-Type", "text/plain"}}, 415},
      {"not JSON", http::verb::post, "/api/Echo", "[1,", {{"Authorization", bearer}, {"Content-Type", json}}, 400},
      {"not an array", http::verb::post, "/api/Echo", R"({"a":1})",
       {{"Authorization", bearer}, {"Content-Type", json}}, 400},
      {"argument count", http::verb::post, "/api/Echo", "[1,2]",
       {{"Authorization", bearer}, {"Content-Type", json}}, 400},
      {"unknown operation", http::verb::post, "/api/Nope", "[]",
       {{"Authorization", bearer}, {"Content-Type", json}}, 404},
      {"oversized body", http::verb::post, "/api/Echo", "[\"" + std::string(2 << 20, 'x') + "\"]",
       {{"Authorization", bearer}, {"Content-Type", json}}, 413},
      {"own origin", http::verb::post, "/api/Echo", "[1]",
       {{"Authorization", bearer}, {"Content-Type", "application/json; charset=utf-8"}, {"Origin", "http://" + host}},
       200},
  };
  // A refused answer is still JSON. It must hold error, while a 200 answer must hold result.
  for (const Case& c : cases) {
    const auto answer = testing::Request(Port(), c.method, c.target, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_TRUE(answer.JSON().contains(c.status == 200 ? "result" : "error")) << c.what << answer.body;
  }
}

// An operation's own failure is sent with status 200, and its text is passed unchanged under
// error. Non-200 statuses come only from the bridge's checks. Echo also shows that nested objects
// and arrays pass through intact.
TEST_F(BridgeTest, AnOperationsErrorIsItsOwnText) {
  const auto answer = Call("Fail");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.JSON(), nlohmann::json({{"error", "node unreachable"}}));
  EXPECT_EQ(Call("Echo", R"([{"k":[1,"two"]}])").JSON(),
            nlohmann::json::parse(R"({"result":{"k":[1,"two"]}})"));
}

// The WebSocket upgrade gets the same Host, Origin and token checks, and 101 means the socket
// opened. The token may come in the query or as a bearer header, and an Origin equal to the own
// address is accepted.
TEST_F(BridgeTest, EventSocketNeedsTokenOwnHostAndOwnOrigin) {
  const std::string own = "http://127.0.0.1:" + std::to_string(Port());
  struct Case {
    const char* what;
    std::string target;
    Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no token", "/api/events", {}, 401},
      {"wrong token", "/api/events?token=" + std::string(64, 'f'), {}, 401},
      {"foreign origin", EventsTarget(), {{"Origin", "http://evil.example"}}, 403},
      {"foreign host", EventsTarget(), {{"Host", "evil.example:" + std::to_string(Port())}}, 421},
      {"token in the query", EventsTarget(), {{"Origin", own}}, 101},
      {"token in the header", "/api/events", {{"Authorization", "Bearer " + Token()}}, 101},
  };
  for (const Case& c : cases) {
    testing::EventClient client(Port(), c.target, c.headers);
    EXPECT_EQ(client.Status(), c.status) << c.what;
  }
}

// Start replaces the fixture's bridge with one that carries the callback. The counter is atomic so
// that the test thread reads what the callback wrote. A refused upgrade must not count. Only the
// first accepted socket triggers the callback, and the second leaves the count at 1.
TEST_F(BridgeTest, TheFirstPageToConnectIsAnnouncedOnce) {
  std::atomic<int> pages{0};
  Start({.on_first_page = [&pages] { ++pages; }});
  testing::EventClient refused(Port(), "/api/events", {});
  ASSERT_EQ(refused.Status(), 401);
  EXPECT_EQ(pages, 0) << "a page without the token is no page";
  testing::EventClient first(Port(), EventsTarget(), {});
  ASSERT_EQ(first.Status(), 101);
  EXPECT_EQ(pages, 1);
  testing::EventClient second(Port(), EventsTarget(), {});
  ASSERT_EQ(second.Status(), 101);
  EXPECT_EQ(pages, 1);
}

// The script path is taken from the built-in file list instead of a fixed name. The same Host
// check applies to page requests: a Host with a foreign name and no port gets 421.
TEST_F(BridgeTest, PageIsServedWithItsPolicies) {
  const auto page = testing::Request(Port(), http::verb::get, "/", "", {});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.at("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.headers.at("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.headers.at("Cache-Control"), "no-cache");
  const auto script = std::ranges::find_if(
      BuiltInFiles(), [](const StaticFile& file) { return file.path.ends_with(".js"); });
  ASSERT_NE(script, BuiltInFiles().end());
  EXPECT_EQ(testing::Request(Port(), http::verb::get, std::string(script->path), "", {})
                .headers.at("Content-Type"),
            "text/javascript; charset=utf-8");
  EXPECT_EQ(testing::Request(Port(), http::verb::get, "/missing", "", {}).status, 404);
  EXPECT_EQ(testing::Request(Port(), http::verb::get, "/", "", {{"Host", "evil.example"}}).status, 421);
}

}  // namespace
}  // namespace orefold::bridge
