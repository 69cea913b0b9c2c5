/*
 * Decides what one HTTP request gets. Route checks the Host header first, then sends paths under
 * the export prefix to ExportRequest, other /api/ paths to CallRequest, and everything else to
 * FileAnswer. Each branch checks the method, then the token and origin, then the format, and the
 * first failure becomes a JSON error from ErrorAnswer. A request that passes comes back as a
 * PendingCall or PendingExport for the caller to run. CheckEventsUpgrade applies the same host,
 * token and origin checks to the event WebSocket, the only place a query token is accepted.
 */
#include "bridge/router.h"

#include <boost/beast/http/field.hpp>
#include <charconv>
#include <limits>
#include <string>

namespace orefold::bridge {
namespace {

constexpr std::string_view kApiPrefix = "/api/";

// An absent header gives an empty view, so callers treat a missing header and an empty one alike.
// The view points into the request and must not outlive it.
std::string_view Field(const Request& request, http::field field) {
  const auto it = request.find(field);
  if (it == request.end()) return {};
  return {it->value().data(), it->value().size()};
}

// Cuts the target at the first '?' or '#': "/api/Foo?x=1" gives "/api/Foo". A target with neither
// is returned whole.
std::string_view PathOf(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  return target.substr(0, target.find_first_of("?#"));
}

void CommonHeaders(Response& response) {
  response.set(http::field::server, "orefold");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
}

// The replace error handler turns invalid UTF-8 in a message or result into replacement
// characters, so the dump does not throw. no-store keeps answers out of caches.
Response JSONAnswer(const Request& request, http::status status,
                    const nlohmann::ordered_json& body) {
  Response response{status, request.version()};
  CommonHeaders(response);
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.body() = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

// A shut door refuses everything. A bearer header, when present, decides alone, even if the query
// also holds a token. The query token is tried only when there is no bearer and allow_query is
// set, and an empty one is refused.
bool Authorised(const Request& request, const Door& door, bool allow_query) {
  if (door.shut.load()) return false;
  const std::string_view bearer = BearerToken(Field(request, http::field::authorization));
  if (!bearer.empty()) return door.key_matches(bearer);
  if (!allow_query) return false;
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view offered = QueryToken(target);
  return !offered.empty() && door.key_matches(offered);
}

// Only the media type before any ';' is compared, exactly and case-sensitively. "application/json;
// charset=utf-8" passes; "Application/JSON" does not.
bool IsJSONContent(std::string_view content_type) {
  const std::string_view media = content_type.substr(0, content_type.find(';'));
  return media == "application/json";
}

// Only this server's own page may load or frame anything; it talks to this host only.
std::string ContentSecurityPolicy(std::string_view host) {
  return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "font-src 'self'; connect-src 'self' ws://" +
         std::string(host) + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

// Only GET is served; HEAD also gets 405. The body is copied out of the embedded table on every
// request.
Response FileAnswer(const Request& request, const BridgeState& state) {
  if (request.method() != http::verb::get) {
    return ErrorAnswer(request, http::status::method_not_allowed, "only GET serves files");
  }
  const std::string_view target(request.target().data(), request.target().size());
  const StaticFile* file = FindFile(state.files, target);
  if (file == nullptr) return ErrorAnswer(request, http::status::not_found, "no such file");
  Response response{http::status::ok, request.version()};
  CommonHeaders(response);
  response.set(http::field::content_type, file->content_type);
  response.set(http::field::cache_control, CacheControlFor(*file));
  response.set("Content-Security-Policy", ContentSecurityPolicy(Field(request, http::field::host)));
  response.body() = std::string(file->body);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

Routed CallRequest(const Request& request, const BridgeState& state, const Door& door) {
  if (request.method() != http::verb::post) {
    return ErrorAnswer(request, http::status::method_not_allowed, "operations take POST only");
  }
  if (!Authorised(request, door, false)) {
    return ErrorAnswer(request, http::status::unauthorized, "missing or wrong token");
  }
  const std::string_view origin = Field(request, http::field::origin);
  if (!origin.empty() && !door.hosts.OriginAllowed(origin)) {
    return ErrorAnswer(request, http::status::forbidden, "foreign origin");
  }
  if (!IsJSONContent(Field(request, http::field::content_type))) {
    return ErrorAnswer(request, http::status::unsupported_media_type,
                       "the body must be application/json");
  }
  // "/api/IsStratumRunning" yields "IsStratumRunning". The lookup comes only after the method,
  // token, origin and content-type checks have all passed.
  const std::string_view name = PathOf(request).substr(kApiPrefix.size());
  const auto it = state.operations.find(name);
  if (it == state.operations.end()) {
    return ErrorAnswer(request, http::status::not_found, "unknown operation");
  }
  // Parsing without exceptions turns malformed JSON into a discarded value. That value is not an
  // array, so it is refused with 400 instead of throwing.
  nlohmann::json args = nlohmann::json::parse(request.body(), nullptr, false);
  if (!args.is_array()) {
    return ErrorAnswer(request, http::status::bad_request,
                       "the body must be a JSON array of arguments");
  }
  // Each operation checks its own arguments before anything is queued, and its message goes back
  // with 400.
  if (Status checked = it->second.check(args); !checked) {
    return ErrorAnswer(request, http::status::bad_request, checked.error().Message());
  }
  // PendingCall points into state.operations, so that table must outlive the pending call.
  return PendingCall{&it->second, std::move(args)};
}

// A query parameter's value; none when absent.
std::optional<std::string_view> QueryValue(std::string_view target, std::string_view name) {
  // Example: in "/x?from=5&to=9" with name "to", the pair "from=5" fails and "to=9" gives "9". A
  // pair needs '=' right after the name, so "tox=1" and a bare "to" do not match. The first match
  // wins, and values are not percent-decoded.
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// An absent or empty bound takes `fallback`; anything but digits is refused.
std::optional<std::int64_t> Bound(std::string_view target, std::string_view name,
                                  std::int64_t fallback) {
  // "from=" takes the fallback. "from=12a" is refused because parsing stops before the end,
  // "from=-3" because it is negative, and an overflowing number because from_chars reports out of
  // range.
  const auto text = QueryValue(target, name);
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

// The token comes in the header, as for a call: an address with it in the query
// would stay in the browser's download list.
Routed ExportRequest(const Request& request, const BridgeState& state, const Door& door) {
  if (request.method() != http::verb::get) {
    return ErrorAnswer(request, http::status::method_not_allowed, "downloads take GET only");
  }
  if (!Authorised(request, door, false)) {
    return ErrorAnswer(request, http::status::unauthorized, "missing or wrong token");
  }
  const std::string_view origin = Field(request, http::field::origin);
  if (!origin.empty() && !door.hosts.OriginAllowed(origin)) {
    return ErrorAnswer(request, http::status::forbidden, "foreign origin");
  }
  // "/api/export/shares.csv" becomes "shares.csv", then "shares" once the suffix is removed. While
  // open_export is off, every export answers 404, as if it did not exist.
  std::string_view file = PathOf(request).substr(kExportPrefix.size());
  if (!state.options.open_export || !file.ends_with(".csv")) {
    return ErrorAnswer(request, http::status::not_found, "no such export");
  }
  file.remove_suffix(4);
  const std::string_view target(request.target().data(), request.target().size());
  const auto from = Bound(target, "from", 0);
  // An absent "to" takes the largest int64, leaving the range open at the top.
  const auto to = Bound(target, "to", std::numeric_limits<std::int64_t>::max());
  if (!from || !to) {
    return ErrorAnswer(request, http::status::bad_request,
                       "from and to must be Unix times in seconds");
  }
  return PendingExport{std::string(file), *from, *to};
}

}  // namespace

// Every /api/ path counts here, including exports and the events socket, whether or not it carries
// a token.
bool IsKeyedRequest(const Request& request) {
  return PathOf(request).starts_with(kApiPrefix);
}

Response ErrorAnswer(const Request& request, http::status status, std::string_view message) {
  return JSONAnswer(request, status, {{"error", message}});
}

Response CallAnswer(const Request& request, const Result<nlohmann::ordered_json>& answer) {
  // A failed operation still answers 200; the page tells success from failure by the "error" or
  // "result" key.
  if (!answer) return JSONAnswer(request, http::status::ok, {{"error", answer.error().Message()}});
  return JSONAnswer(request, http::status::ok, {{"result", *answer}});
}

Routed Route(const Request& request, const BridgeState& state, const Door& door) {
  // The host check comes before any method or token check, so an unknown host gets 421 on every
  // path.
  if (!door.hosts.HostAllowed(Field(request, http::field::host))) {
    return ErrorAnswer(request, http::status::misdirected_request, "unknown host name");
  }
  // Every export path also starts with /api/, so the export prefix must be tested first.
  if (PathOf(request).starts_with(kExportPrefix)) return ExportRequest(request, state, door);
  if (PathOf(request).starts_with(kApiPrefix)) return CallRequest(request, state, door);
  return FileAnswer(request, state);
}

std::optional<Response> CheckEventsUpgrade(const Request& request, const Door& door) {
  if (!door.hosts.HostAllowed(Field(request, http::field::host))) {
    return ErrorAnswer(request, http::status::misdirected_request, "unknown host name");
  }
  // The query token is allowed only here because a browser's WebSocket cannot set an Authorization
  // header.
  if (!Authorised(request, door, true)) {
    return ErrorAnswer(request, http::status::unauthorized, "missing or wrong token");
  }
  const std::string_view origin = Field(request, http::field::origin);
  if (!origin.empty() && !door.hosts.OriginAllowed(origin)) {
    return ErrorAnswer(request, http::status::forbidden, "foreign origin");
  }
  return std::nullopt;
}

}  // namespace orefold::bridge
