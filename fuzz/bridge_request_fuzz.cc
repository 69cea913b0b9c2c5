// The bridge's side of a page request: the bytes of one HTTP request through
// Beast's parser with the bridge's limits, then routing (host, token, origin,
// content type, files) and the decoding of an operation's argument array into
// typed arguments. The operations stand in for the application's with the
// same argument and answer types; the events upgrade check runs too.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/bind.h"
#include "bridge/router.h"
#include "fuzz_check.h"

namespace {

using namespace orefold;
using namespace orefold::bridge;
using nlohmann::ordered_json;

constexpr const char* kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr unsigned short kPort = 34567;

// Records as the application's operations take and give them.
struct NodeAnswer {
  std::string host;
  std::string user;
  bool ssl = false;
  std::string password;
};
void to_json(ordered_json& j, const NodeAnswer& a) {
  j = ordered_json{{"host", a.host}, {"user", a.user}, {"ssl", a.ssl}, {"pw", a.password}};
}

struct ConfigChange {
  ordered_json json;
};
void to_json(ordered_json& j, const ConfigChange& change) { j = change.json; }

}  // namespace

namespace orefold::bridge {
template <>
struct PageRecord<NodeAnswer> {
  static constexpr const char* kName = "NodeAnswer";
  static std::vector<NodeAnswer> Samples() { return {NodeAnswer{}}; }
};
template <>
struct PageRecord<ConfigChange> {
  static constexpr const char* kName = "ConfigChange";
  static std::vector<ConfigChange> Samples() { return {ConfigChange{ordered_json::object()}}; }
};
}  // namespace orefold::bridge

namespace {

// Argument and answer types as the application's operations have them.
struct FakeApp {
  Result<NodeAnswer> TestNodeConnection(const std::string& host, int port, const std::string& user,
                                        const std::string& password, bool use_ssl) {
    if (port == 0) return Fail("no port");
    return NodeAnswer{.host = host, .user = user, .ssl = use_ssl, .password = password};
  }
  Status UpdateConfig(const ConfigChange& page_config) {
    if (page_config.json.contains("bad")) return Fail("bad");
    return {};
  }
  std::optional<std::vector<std::string>> GetRecentLogs(int count) const {
    if (count < 0) return std::nullopt;
    return std::vector<std::string>(static_cast<std::size_t>(count % 4), "line");
  }
  void SetLogLevel(const std::string&) {}
  std::pair<double, Status> Scale(double factor, std::int64_t amount) {
    return {factor * static_cast<double>(amount), Status{}};
  }
  bool IsStratumRunning() const { return false; }
};

const BridgeState& State() {
  static FakeApp app;
  static const BridgeState state(
      OperationTable{{"TestNodeConnection", Bind(app, &FakeApp::TestNodeConnection)},
                     {"UpdateConfig", Bind(app, &FakeApp::UpdateConfig)},
                     {"GetRecentLogs", Bind(app, &FakeApp::GetRecentLogs)},
                     {"SetLogLevel", Bind(app, &FakeApp::SetLogLevel)},
                     {"Scale", Bind(app, &FakeApp::Scale)},
                     {"IsStratumRunning", Bind(app, &FakeApp::IsStratumRunning)}},
      kToken, HostRules("127.0.0.1", kPort), BridgeOptions{.port = kPort});
  return state;
}

std::optional<Request> ParseHTTP(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(State().options.max_body_bytes);
  parser.eager(true);
  boost::beast::error_code error;
  // As the bridge's reads do: after "need more" the parser is only called again
  // with more bytes, and here there are none.
  while (size > 0 && !parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(data, size), error);
    if (error == http::error::need_more) break;
    if (error) return std::nullopt;
    if (used == 0) break;
    data += used;
    size -= used;
  }
  if (!parser.is_done() && parser.got_some()) parser.put_eof(error);
  if (error || !parser.is_done()) return std::nullopt;
  return parser.release();
}

}  // namespace

// The built page is not embedded in the fuzz build: the placeholder files serve.
namespace orefold::bridge {
std::span<const StaticFile> PageFiles();
std::span<const StaticFile> PageFiles() { return {}; }
}  // namespace orefold::bridge

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = ParseHTTP(data, size);
  if (!request) return 0;
  (void)CheckEventsUpgrade(*request, State());
  auto routed = Route(*request, State());
  if (auto* call = std::get_if<PendingCall>(&routed)) {
    FUZZ_CHECK(call->args.is_array());
    const Response answer = CallAnswer(*request, call->operation->call(call->args));
    FUZZ_CHECK(answer.result() == http::status::ok);
  }
  return 0;
}
