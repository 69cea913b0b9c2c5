/*
 * Sends one JSON-RPC 1.0 request as an HTTP POST to a local node on each call and returns the
 * reply's result. The basic authorization header is built once in the constructor. Each call opens
 * its own io_context and connection, so calls share no socket state.
 */
#include "node_control.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

namespace orefold::bench {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

std::string Base64(const std::string& text) {
  namespace b64 = boost::beast::detail::base64;
  // Allocates encoded_size characters, then keeps only as many as encode reports having written.
  std::string out(b64::encoded_size(text.size()), '\0');
  out.resize(b64::encode(out.data(), text.data(), text.size()));
  return out;
}

}  // namespace

NodeControl::NodeControl(std::uint16_t port, std::string user_colon_password)
    : port_(port), authorization_("Basic " + Base64(user_colon_password)) {}

nlohmann::json NodeControl::Call(const std::string& method, nlohmann::json params) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port_});
  // The 11 selects HTTP/1.1.
  http::request<http::string_body> request(http::verb::post, "/", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::authorization, authorization_);
  request.set(http::field::content_type, "application/json");
  request.body() =
      nlohmann::json{{"jsonrpc", "1.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump();
  // Sets Content-Length from the body, so the body must be assigned before this call.
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  const auto answer = nlohmann::json::parse(response.body());
  // An absent "error" member defaults to null, so only a non-null error throws here. Connection,
  // write, read and JSON parse failures throw from their own calls.
  if (!answer.value("error", nlohmann::json()).is_null())
    throw std::runtime_error(method + ": " + answer["error"].dump());
  return answer["result"];
}

}  // namespace orefold::bench
