// Blocking loopback clients for the bridge tests: one HTTP request per call,
// and a WebSocket that reads events one at a time.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orefold::bridge::testing {

struct HTTPAnswer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  nlohmann::json JSON() const { return nlohmann::json::parse(body, nullptr, false); }
};

using Headers = std::map<std::string, std::string>;

// One request on a new connection. Host defaults to 127.0.0.1:port.
HTTPAnswer Request(unsigned short port, boost::beast::http::verb method, const std::string& target,
                   const std::string& body, const Headers& headers);

// POST /api/<op> with the token, JSON content type and `args` as the body.
HTTPAnswer Call(unsigned short port, const std::string& token, const std::string& op,
                const std::string& args = "[]");

class EventClient {
 public:
  // Opens /api/events; `target` may carry a query, `headers` go on the upgrade.
  EventClient(unsigned short port, const std::string& target, const Headers& headers);
  // The refusal's status when the upgrade failed; 101 when it opened.
  int Status() const { return status_; }
  // The next event, or none once the server closed the socket.
  std::optional<nlohmann::json> Next();
  // Stops reading from the socket (its buffers fill up), without closing.
  boost::beast::websocket::stream<boost::beast::tcp_stream>& Stream() { return ws_; }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_{io_};
  int status_ = 0;
};

}  // namespace orefold::bridge::testing
