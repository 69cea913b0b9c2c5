#include "bridge/http_session.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "bridge/event_socket.h"
#include "bridge/router.h"
#include "wire/net.h"

namespace orefold::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// An idle keep-alive connection, or a client that sends too slowly, is closed after this.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// The dispatcher is the one place that catches: an operation's fault becomes its error.
Result<nlohmann::ordered_json> RunGuarded(const Operation& operation, const nlohmann::json& args) {
  try {
    return operation.call(args);
  } catch (const std::exception& fault) {
    return Fail(std::string("internal error: ") + fault.what());
  } catch (...) {
    return Fail("internal error");
  }
}

// A coroutine's parameters live in its frame (a lambda's captures would not).
// `state` keeps the operation table alive while the call runs.
asio::awaitable<Result<nlohmann::ordered_json>> CallOnWorker(PendingCall call,
                                                              [[maybe_unused]] std::shared_ptr<BridgeState> state) {
  co_return RunGuarded(*call.operation, call.args);
}

asio::awaitable<Response> RunCall(PendingCall call, const Request& request,
                                  std::shared_ptr<BridgeState> state,
                                  asio::thread_pool::executor_type workers) {
  auto answer = co_await asio::co_spawn(workers, CallOnWorker(std::move(call), std::move(state)),
                                        asio::use_awaitable);
  co_return CallAnswer(request, answer);
}

// Export chunks of about this size go out as HTTP chunks.
constexpr std::size_t kExportChunkBytes = 64 * 1024;

asio::awaitable<Result<std::unique_ptr<appcore::ExportStream>>> OpenExportOnWorker(
    PendingExport download, std::shared_ptr<BridgeState> state) {
  try {
    co_return state->options.open_export(download.table, download.from, download.to);
  } catch (const std::exception& fault) {
    co_return Fail(std::string("internal error: ") + fault.what());
  }
}

asio::awaitable<Result<bool>> NextChunkOnWorker(appcore::ExportStream* stream, std::string* chunk) {
  try {
    co_return stream->Next(*chunk, kExportChunkBytes);
  } catch (const std::exception& fault) {
    co_return Fail(std::string("internal error: ") + fault.what());
  }
}

// Sends a download as a chunked response, reading each chunk on a worker while
// the connection waits; only one chunk is held at a time. A failure after the
// header ends the connection without the last chunk, so the client sees an
// incomplete download rather than a short file. The connection ends with it.
asio::awaitable<void> ServeExport(beast::tcp_stream& stream, const Request& request,
                                  PendingExport download, std::shared_ptr<BridgeState> state,
                                  asio::thread_pool::executor_type workers) {
  const std::string file = download.table + ".csv";
  auto opened = co_await asio::co_spawn(workers, OpenExportOnWorker(std::move(download), state),
                                        asio::use_awaitable);
  if (!opened) {
    const bool unknown = opened.error().Message().starts_with("unknown export");
    auto refusal =
        ErrorAnswer(request, unknown ? http::status::not_found : http::status::service_unavailable,
                    opened.error().Message());
    co_await http::async_write(stream, refusal, wire::kAsTuple);
    co_return;
  }
  http::response<http::empty_body> header{http::status::ok, request.version()};
  header.set(http::field::server, "orefold");
  header.set("X-Content-Type-Options", "nosniff");
  header.set(http::field::content_type, "text/csv; charset=utf-8");
  header.set(http::field::content_disposition, "attachment; filename=\"" + file + "\"");
  header.set(http::field::cache_control, "no-store");
  header.chunked(true);
  header.keep_alive(false);
  http::response_serializer<http::empty_body> serializer(header);
  stream.expires_after(kRequestTimeout);
  auto [header_error, header_sent] =
      co_await http::async_write_header(stream, serializer, wire::kAsTuple);
  if (header_error) co_return;
  for (bool more = true; more;) {
    std::string chunk;
    auto next = co_await asio::co_spawn(workers, NextChunkOnWorker(opened->get(), &chunk),
                                        asio::use_awaitable);
    if (!next) co_return;
    more = *next;
    stream.expires_after(kRequestTimeout);
    if (!chunk.empty()) {
      auto [error, sent] =
          co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)), wire::kAsTuple);
      if (error) co_return;
    }
  }
  co_await asio::async_write(stream, http::make_chunk_last(), wire::kAsTuple);
}

bool IsEventsUpgrade(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  return beast::websocket::is_upgrade(request) &&
         target.substr(0, target.find('?')) == kEventsPath;
}

// After refusing a body that is too large: stop sending, and swallow what the
// client is still sending for a while, so that it reads the refusal instead of
// a connection reset.
asio::awaitable<void> DrainAndClose(beast::tcp_stream& stream) {
  constexpr std::size_t kMaxDrained = 8 << 20;
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.expires_after(std::chrono::seconds(5));
  std::array<char, 16 * 1024> sink;
  for (std::size_t drained = 0; drained < kMaxDrained;) {
    auto [error, read] = co_await stream.async_read_some(asio::buffer(sink), wire::kAsTuple);
    if (error) break;
    drained += read;
  }
}

// A limited door refuses an address that offered too many wrong keys, for any call.
std::optional<Response> Throttled(const Request& request, const Door& door,
                                  const std::string& address) {
  if (!door.limiter || !IsKeyedRequest(request)) return std::nullopt;
  if (!door.limiter->Blocked(address, LoginLimiter::Clock::now())) return std::nullopt;
  auto refusal = ErrorAnswer(request, http::status::too_many_requests,
                             "too many wrong keys from this address; try again later");
  refusal.set(http::field::retry_after, "60");
  return refusal;
}

void CountRefusal(const Response& response, const Door& door, const std::string& address) {
  if (door.limiter && response.result() == http::status::unauthorized) {
    door.limiter->Failed(address, LoginLimiter::Clock::now());
  }
}

std::string RemoteAddress(const asio::ip::tcp::socket& socket) {
  beast::error_code error;
  const auto endpoint = socket.remote_endpoint(error);
  return error ? std::string() : endpoint.address().to_string();
}

// Refusal of an /api/events upgrade, counted and throttled as a call would be.
std::optional<Response> EventsRefusal(const Request& request, const Door& door,
                                      const std::string& address) {
  if (auto throttled = Throttled(request, door, address)) return throttled;
  auto refusal = CheckEventsUpgrade(request, door);
  if (refusal) CountRefusal(*refusal, door, address);
  return refusal;
}

}  // namespace

asio::awaitable<void> ServeHTTP(asio::ip::tcp::socket socket, std::shared_ptr<BridgeState> state,
                                asio::thread_pool::executor_type workers,
                                std::shared_ptr<const Door> door_ptr) {
  const Door& door = door_ptr ? *door_ptr : state->loopback;
  const std::string address = RemoteAddress(socket);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(state->options.max_body_bytes);
    stream.expires_after(kRequestTimeout);
    auto [read_error, read] = co_await http::async_read(stream, buffer, parser, wire::kAsTuple);
    if (read_error == http::error::body_limit) {
      auto refusal = ErrorAnswer(parser.get(), http::status::payload_too_large, "body too large");
      refusal.keep_alive(false);
      co_await http::async_write(stream, refusal, wire::kAsTuple);
      co_await DrainAndClose(stream);
      co_return;
    }
    if (read_error) break;
    Request request = parser.release();
    if (IsEventsUpgrade(request)) {
      if (auto refusal = EventsRefusal(request, door, address)) {
        refusal->keep_alive(false);
        co_await http::async_write(stream, *refusal, wire::kAsTuple);
        break;
      }
      auto events = std::make_shared<EventSocket>(std::move(stream), state, door.lan);
      co_await EventSocket::Serve(std::move(events), std::move(request));
      co_return;
    }
    Response response;
    if (auto throttled = Throttled(request, door, address)) {
      response = std::move(*throttled);
    } else if (auto routed = Route(request, *state, door);
               auto* call = std::get_if<PendingCall>(&routed)) {
      response = co_await RunCall(std::move(*call), request, state, workers);
    } else if (auto* download = std::get_if<PendingExport>(&routed)) {
      co_await ServeExport(stream, request, std::move(*download), state, workers);
      break;
    } else {
      response = std::move(std::get<Response>(routed));
      CountRefusal(response, door, address);
    }
    stream.expires_after(kRequestTimeout);
    auto [write_error, written] = co_await http::async_write(stream, response, wire::kAsTuple);
    if (write_error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace orefold::bridge
