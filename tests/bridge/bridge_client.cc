#include "bridge/bridge_client.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace orefold::bridge::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

tcp::endpoint Loopback(unsigned short port) { return {asio::ip::make_address("127.0.0.1"), port}; }

}  // namespace

HTTPAnswer Request(unsigned short port, http::verb method, const std::string& target,
                   const std::string& body, const Headers& headers) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(Loopback(port));
  http::request<http::string_body> request{method, target, 11};
  // The default Host is set before the caller's headers, so a case can replace it.
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  beast::error_code error;
  http::write(stream, request, error);
  HTTPAnswer answer;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The limit is raised above the parser's default so that large bodies, such as chunked CSV
  // exports, are read whole.
  parser.body_limit(64 << 20);
  http::read(stream, buffer, parser, error);
  if (error) return answer;
  answer.status = parser.get().result_int();
  answer.body = parser.get().body();
  // Header names are kept as the server sent them, and a repeated name keeps its last value.
  for (const auto& field : parser.get()) {
    answer.headers[std::string(field.name_string())] = std::string(field.value());
  }
  return answer;
}

HTTPAnswer Call(unsigned short port, const std::string& token, const std::string& op,
                const std::string& args) {
  return Request(port, http::verb::post, "/api/" + op, args,
                 {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}});
}

EventClient::EventClient(unsigned short port, const std::string& target, const Headers& headers) {
  beast::get_lowest_layer(ws_).connect(Loopback(port));
  // The caller's headers are applied to the upgrade request, so a case can set Origin,
  // Authorization or Host.
  ws_.set_option(beast::websocket::stream_base::decorator([headers](auto& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  beast::websocket::response_type response;
  beast::error_code error;
  // A refused handshake does not throw. The response keeps the refusal's status, or stays 0 if no
  // response was read.
  ws_.handshake(response, "127.0.0.1:" + std::to_string(port), target, error);
  status_ = response.result_int();
}

std::optional<nlohmann::json> EventClient::Next() {
  beast::flat_buffer buffer;
  beast::error_code error;
  // Any read error ends the stream of events, including the server closing the socket.
  ws_.read(buffer, error);
  if (error) return std::nullopt;
  return nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
}

}  // namespace orefold::bridge::testing
