// The metrics endpoint over real loopback sockets: what each request gets,
// with and without a token, and that reopening and closing free the old port.
#include "bridge/metrics_server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "bridge/bridge_client.h"

namespace orefold::bridge::testing {
namespace {

namespace http = boost::beast::http;

// Binds an acceptor to port 0 on loopback so the system picks an unused port, reads that port
// back, and closes the acceptor on return. The port is then free for the server under test to
// bind.
unsigned short FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

// A plain TCP connect to the loopback port succeeds only while something is listening there. The
// error-code overload turns a refused connection into false instead of an exception.
bool Listening(unsigned short port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, error);
  return !error;
}

constexpr char kPage[] = "# HELP orefold_up Up.\n# TYPE orefold_up gauge\norefold_up 1\n";

TEST(MetricsServerTest, AnswersEachRequestAsTheTokenAndPathSay) {
  MetricsServer server([] { return std::string(kPage); });
  const unsigned short port = FreePort();
  ASSERT_TRUE(server.OpenMetrics("127.0.0.1", port, "sekrit"));
  // Each row is one request and the status it must get. Together they show that the scheme word
  // matches without regard to case, that a query string leaves the path unchanged, and that the
  // token must match exactly: one character short or one too many both fail. Another scheme fails
  // too, a POST gets 405 and another path gets 404.
  const struct {
    http::verb method;
    const char* target;
    const char* authorization;  // null: none
    int status;
  } cases[] = {
      {http::verb::get, "/metrics", "Bearer sekrit", 200},
      {http::verb::get, "/metrics?x=1", "bearer sekrit", 200},
      {http::verb::get, "/metrics", nullptr, 401},
      {http::verb::get, "/metrics", "Bearer sekri", 401},
      {http::verb::get, "/metrics", "Bearer sekritt", 401},
      {http::verb::get, "/metrics", "Basic sekrit", 401},
      {http::verb::post, "/metrics", "Bearer sekrit", 405},
      {http::verb::get, "/", "Bearer sekrit", 404},
  };
  for (const auto& c : cases) {
    Headers headers;
    // A null authorization leaves the header out entirely, which is the no-credentials case.
    if (c.authorization) headers["Authorization"] = c.authorization;
    const HTTPAnswer answer = Request(port, c.method, c.target, "", headers);
    EXPECT_EQ(answer.status, c.status)
        << c.target << " " << (c.authorization ? c.authorization : "");
    if (answer.status == 200) {
      EXPECT_EQ(answer.body, kPage);
      // A served page carries the Prometheus text exposition content type, with its version and
      // charset.
      EXPECT_EQ(answer.headers.at("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    } else {
      // A refused request must not leak the page, checked by looking for the metric name in its
      // body.
      EXPECT_EQ(answer.body.find("orefold_up"), std::string::npos);
    }
  }
}

TEST(MetricsServerTest, WithoutATokenEveryScrapeIsServed) {
  MetricsServer server([] { return std::string(kPage); });
  const unsigned short port = FreePort();
  // An empty token turns authorization off, so a request with no header is still served.
  ASSERT_TRUE(server.OpenMetrics("127.0.0.1", port, ""));
  EXPECT_EQ(Request(port, http::verb::get, "/metrics", "", {}).status, 200);
}

TEST(MetricsServerTest, ReopeningMovesThePortAndClosingFreesIt) {
  MetricsServer server([] { return std::string(kPage); });
  const unsigned short first = FreePort();
  ASSERT_TRUE(server.OpenMetrics("127.0.0.1", first, ""));
  // The second port is picked while the server still holds the first, so the system cannot hand
  // out the same port again.
  const unsigned short second = FreePort();
  ASSERT_TRUE(server.OpenMetrics("127.0.0.1", second, ""));
  // Reopening must release the first listener rather than keep both.
  EXPECT_FALSE(Listening(first));
  EXPECT_TRUE(Listening(second));
  server.CloseMetrics();
  EXPECT_FALSE(Listening(second));
}

TEST(MetricsServerTest, ABadAddressIsAnError) {
  MetricsServer server([] { return std::string(kPage); });
  // Text that is not an IPv4 literal makes OpenMetrics fail, and the error message names the
  // address.
  const auto opened = server.OpenMetrics("not-an-address", FreePort(), "");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().Message().find("metrics address not-an-address"), std::string::npos);
}

}  // namespace
}  // namespace orefold::bridge::testing
