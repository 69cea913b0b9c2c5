/*
 * Serves the metrics page over plain HTTP on a listener of its own. OpenMetrics replaces the
 * current Listener with a new one. That Listener binds the address, spawns AcceptLoop on a private
 * io_context and starts one thread to run it. Each accepted connection becomes a ServeScrapes
 * coroutine on that same context, and each request goes through ScrapeAnswer, which checks path,
 * method and bearer token in that order. The token is copied into a shared string that each
 * connection holds, while the source is reached through a pointer to MetricsServer::source_.
 */
#include "bridge/metrics_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "bridge/access.h"
#include "metrics/exposition.h"
#include "util/secret.h"
#include "wire/net.h"

namespace orefold::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using MetricsRequest = http::request<http::empty_body>;
using MetricsResponse = http::response<http::string_body>;

// Set again before each read and each write, so a connection that stays silent this long, or
// stalls while being written to, ends the loop.
constexpr auto kScrapeTimeout = std::chrono::seconds(30);
// A request whose header is larger than this fails to parse, which closes the connection without
// an answer.
constexpr std::size_t kMaxScrapeHeaderBytes = 8 * 1024;
constexpr std::string_view kMetricsPath = "/metrics";

// Copies the request's HTTP version and keep-alive choice, so a client that asks to close gets
// Connection: close and ServeScrapes stops after the write; prepare_payload sets Content-Length
// from the body.
MetricsResponse PlainAnswer(const MetricsRequest& request, http::status status, std::string body) {
  MetricsResponse response(status, request.version());
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

bool ScrapeAuthorized(const MetricsRequest& request, const std::string& token) {
  // An empty token turns authorization off, and every scrape is accepted.
  if (token.empty()) return true;
  const auto header = request[http::field::authorization];
  return util::SecretMatches(token, BearerToken(std::string_view(header.data(), header.size())));
}

MetricsResponse ScrapeAnswer(const MetricsRequest& request, const std::string& token,
                             const std::function<std::string()>& source) {
  const std::string_view target(request.target().data(), request.target().size());
  // Only the part before any query is compared, so "/metrics?x=1" is served while "/metrics/" gets
  // 404.
  if (target.substr(0, target.find('?')) != kMetricsPath) {
    return PlainAnswer(request, http::status::not_found,
                       "not found; the metrics are at /metrics\n");
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto refusal = PlainAnswer(request, http::status::method_not_allowed, "GET only\n");
    refusal.set(http::field::allow, "GET, HEAD");
    return refusal;
  }
  // The source is called only after path, method and token have all passed, so a refused scrape
  // never builds the page.
  if (!ScrapeAuthorized(request, token)) {
    auto refusal = PlainAnswer(request, http::status::unauthorized, "a bearer token is required\n");
    refusal.set(http::field::www_authenticate, "Bearer realm=\"orefold metrics\"");
    return refusal;
  }
  auto response = PlainAnswer(request, http::status::ok, source());
  // Replaces the plain-text type that PlainAnswer set.
  response.set(http::field::content_type, metrics::kTextContentType);
  response.set(http::field::cache_control, "no-store");
  if (request.method() == http::verb::head) response.body().clear();
  return response;
}

// One scraper connection: requests one after another until it closes or idles out.
asio::awaitable<void> ServeScrapes(tcp::socket socket, std::shared_ptr<const std::string> token,
                                   const std::function<std::string()>* source) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    // A request_parser holds one message, so each request gets a new one; the buffer lives across
    // requests and keeps any bytes already read past the previous one.
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kMaxScrapeHeaderBytes);
    stream.expires_after(kScrapeTimeout);
    auto [read_error, read] = co_await http::async_read(stream, buffer, parser, wire::kAsTuple);
    // Any read error, such as the client closing, the timeout or an oversized header, ends the
    // connection.
    if (read_error) break;
    const MetricsRequest request = parser.release();
    MetricsResponse response = ScrapeAnswer(request, *token, *source);
    // For HEAD, Content-Length is set from the body as it now stands; for a 200 answer,
    // ScrapeAnswer has already emptied that body.
    if (request.method() == http::verb::head) response.content_length(response.body().size());
    stream.expires_after(kScrapeTimeout);
    auto [write_error, written] = co_await http::async_write(stream, response, wire::kAsTuple);
    if (write_error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  // Half-closes the sending side; the error is ignored because the socket closes anyway when
  // stream is destroyed.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

// One open endpoint: its own I/O context, acceptor and thread. Destroying it
// stops the context, joins the thread and drops every connection.
class MetricsServer::Listener {
 public:
  Listener(std::string token, const std::function<std::string()>* source)
      : token_(std::make_shared<const std::string>(std::move(token))), source_(source) {}

  // stop makes run return on the thread; coroutines still pending are destroyed along with io_.
  ~Listener() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Status Listen(const std::string& address, int port) {
    beast::error_code error;
    // Only IPv4 text is accepted; a host name or an IPv6 address fails here.
    const auto ip = asio::ip::make_address_v4(address, error);
    if (error) return Fail("metrics address " + address + ": " + error.message());
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    // The chain stops at the first step that fails, so error holds that step's reason.
    // reuse_address lets a port the previous listener has just released bind again.
    if (acceptor_.open(endpoint.protocol(), error) ||
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error) ||
        acceptor_.bind(endpoint, error) ||
        acceptor_.listen(asio::socket_base::max_listen_connections, error)) {
      return Fail("metrics on " + address + ":" + std::to_string(port) + ": " + error.message());
    }
    asio::co_spawn(io_, AcceptLoop(), asio::detached);
    // The thread is started only after a successful Listen, so a failed one leaves thread_
    // unjoinable. The lambda captures this, which works because the Listener stays behind a
    // unique_ptr and never moves.
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

 private:
  asio::awaitable<void> AcceptLoop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(wire::kAsTuple);
      // Closing the acceptor as the Listener goes away produces operation_aborted. Any other
      // accept error is skipped and accepting continues.
      if (error == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
      if (error) continue;
      // source_ points at MetricsServer::source_, which is declared before listener_ and so is
      // destroyed after it.
      asio::co_spawn(io_, ServeScrapes(std::move(socket), token_, source_), asio::detached);
    }
  }

  // Declared first: destroyed last, after everything that uses it.
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  const std::shared_ptr<const std::string> token_;
  const std::function<std::string()>* const source_;
  std::thread thread_;
};

MetricsServer::MetricsServer(std::function<std::string()> source) : source_(std::move(source)) {}

MetricsServer::~MetricsServer() {
  CloseMetrics();
}

Status MetricsServer::OpenMetrics(const std::string& address, int port, const std::string& token) {
  std::lock_guard lock(mu_);
  listener_.reset();  // the old port is free before the new one binds (it may be the same)
  auto listener = std::make_unique<Listener>(token, &source_);
  // On failure listener_ stays empty, so a failed reopen leaves metrics closed instead of on the
  // old port.
  if (auto listening = listener->Listen(address, port); !listening) return listening;
  listener_ = std::move(listener);
  return {};
}

void MetricsServer::CloseMetrics() {
  std::lock_guard lock(mu_);
  // The Listener's destructor joins its thread, so no scrape is still running once this returns.
  listener_.reset();
}

}  // namespace orefold::bridge
