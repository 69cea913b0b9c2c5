// Routing of one HTTP request: access checks, the page's files, and the
// decoding of an operation call. Pure functions of the request and the shared
// state; they never block, so they run on the I/O thread.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/bridge_state.h"

namespace orefold::bridge {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// An operation call that passed every check; run it, then answer with CallAnswer.
struct PendingCall {
  const Operation* operation;
  nlohmann::json args;
};

// A CSV download that passed every check: GET /api/export/<table>.csv?from=&to=
// (Unix seconds, both optional; from <= time < to).
struct PendingExport {
  std::string table;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

using Routed = std::variant<Response, PendingCall, PendingExport>;

// The answer to a request that needs no operation, or the call or download to
// make, for a request that came through `door`.
Routed Route(const Request& request, const BridgeState& state, const Door& door);
inline Routed Route(const Request& request, const BridgeState& state) {
  return Route(request, state, state.loopback);
}

// {"result": …} or {"error": "<the operation's text>"}, both with 200.
Response CallAnswer(const Request& request, const Result<nlohmann::ordered_json>& answer);

// {"error": message} with the status.
Response ErrorAnswer(const Request& request, http::status status, std::string_view message);

// Whether the WebSocket of /api/events may open: none when it may, else the refusal.
std::optional<Response> CheckEventsUpgrade(const Request& request, const Door& door);
inline std::optional<Response> CheckEventsUpgrade(const Request& request,
                                                  const BridgeState& state) {
  return CheckEventsUpgrade(request, state.loopback);
}

// Whether `request` presents a key or token (right or wrong) that a limiter counts.
bool IsKeyedRequest(const Request& request);

// The path under which the CSV downloads are.
inline constexpr std::string_view kExportPrefix = "/api/export/";

// The path of the event WebSocket.
inline constexpr std::string_view kEventsPath = "/api/events";

}  // namespace orefold::bridge
