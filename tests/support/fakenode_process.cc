/*
 * Starts the fakenode Python script as a child process and talks to it over HTTP JSON-RPC. Start
 * launches the script and waits for a first JSON line naming its RPC port and, optionally, its ZMQ
 * port. Only then does it build the object, which keeps the options so later calls can reuse the
 * RPC user and password. Every control method goes through Call, which wraps the method and params
 * in a JSON-RPC 1.0 request and sends it with Post on a new libcurl handle. The typed helpers then
 * decode the result text.
 */
#include "support/fakenode_process.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

namespace orefold::testing {

namespace {

constexpr int kStartTimeoutMs = 15000;

// --no-zmq is added only when zmq is false; extra_args go last, exactly as given.
std::vector<std::string> CommandLine(const FakeNodeOptions& o) {
  std::vector<std::string> args = {"/usr/bin/python3", OREFOLD_FAKENODE_SCRIPT,
                                   "--rpcuser",        o.user,
                                   "--rpcpassword",    o.password,
                                   "--txcount",        std::to_string(o.txcount),
                                   "--rpc-port",       std::to_string(o.rpc_port),
                                   "--zmq-port",       std::to_string(o.zmq_port)};
  if (!o.zmq) args.push_back("--no-zmq");
  args.insert(args.end(), o.extra_args.begin(), o.extra_args.end());
  return args;
}

// libcurl write callback. Returning fewer bytes than size*count would make libcurl abort the
// transfer, so the whole chunk is always taken.
size_t AppendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Each call creates and cleans up its own handle, so calls share nothing. The HTTP status is not
// checked: any reply body, including one sent with an error status, is returned for Call to parse.
Result<std::string> Post(int port, const FakeNodeOptions& o, const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::string userpwd = o.user + ":" + o.password;
  std::string reply;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_USERPWD, userpwd.c_str());
  // libcurl does not copy POSTFIELDS, so body must stay alive until curl_easy_perform returns. It
  // does, because it is the caller's string.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 30000L);
  // Without NOSIGNAL, libcurl may use signals to enforce the 30 s timeout, which does not mix with
  // a multithreaded test binary.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return Fail(std::string("fakenode call: ") + curl_easy_strerror(code));
  return reply;
}

}  // namespace

Result<std::unique_ptr<FakeNodeProcess>> FakeNodeProcess::Start(FakeNodeOptions options) {
  auto child = ChildProcess::Start(CommandLine(options));
  if (!child) return std::unexpected(child.error());
  auto line = (*child)->ReadLine(kStartTimeoutMs);
  // OutputEnded separates a child that exited early from one that is still silent after 15 s.
  if (!line) {
    return Fail((*child)->OutputEnded() ? "fakenode exited before reporting its ports"
                                        : "fakenode did not report its ports in time");
  }
  auto ports = nlohmann::json::parse(*line, nullptr, false);
  if (ports.is_discarded() || !ports.contains("rpc_port")) return Fail("bad ports line: " + *line);
  // The object is built only once the ports are known; any earlier return simply drops the child.
  std::unique_ptr<FakeNodeProcess> node(new FakeNodeProcess(std::move(options), std::move(*child)));
  node->rpc_port_ = ports["rpc_port"].get<int>();
  // A ports line without "zmq_port" leaves the ZMQ port at 0.
  node->zmq_port_ = ports.value("zmq_port", 0);
  return node;
}

std::string FakeNodeProcess::ZMQEndpoint() const {
  return "tcp://127.0.0.1:" + std::to_string(zmq_port_);
}

Result<std::string> FakeNodeProcess::Call(std::string_view method,
                                          std::string_view params_json) const {
  // params_json must be valid JSON text. Malformed text makes nlohmann::json::parse throw instead
  // of returning an error.
  nlohmann::json request = {{"jsonrpc", "1.0"},
                            {"id", 1},
                            {"method", method},
                            {"params", nlohmann::json::parse(params_json)}};
  auto reply = Post(rpc_port_, options_, request.dump());
  if (!reply) return std::unexpected(reply.error());
  auto parsed = nlohmann::json::parse(*reply, nullptr, false);
  if (parsed.is_discarded()) return Fail("fakenode answer is not JSON: " + *reply);
  // A reply with no "error" key counts as success, because operator[] yields null for it. Likewise
  // a missing "result" comes back as the text "null".
  if (!parsed["error"].is_null()) return Fail("fakenode error: " + parsed["error"].dump());
  return parsed["result"].dump();
}

Result<std::vector<std::string>> FakeNodeProcess::Generate(int count) const {
  // Generate(3) sends the params "[3]". The result must be a JSON array of strings, or get<>
  // throws.
  auto result = Call("generate", "[" + std::to_string(count) + "]");
  if (!result) return std::unexpected(result.error());
  return nlohmann::json::parse(*result).get<std::vector<std::string>>();
}

Status FakeNodeProcess::AddTransactions(int count) const {
  auto result = Call("addtransactions", "[" + std::to_string(count) + "]");
  if (!result) return std::unexpected(result.error());
  return {};
}

Status FakeNodeProcess::FailNext(int count, std::string_view mode) const {
  // Building the params with nlohmann quotes the mode, so FailNext(2, "hang") sends [2,"hang"].
  auto result = Call("failnext", nlohmann::json::array({count, std::string(mode)}).dump());
  if (!result) return std::unexpected(result.error());
  return {};
}

Status FakeNodeProcess::RestartZMQ(int down_ms) const {
  auto result = Call("restartzmq", "[" + std::to_string(down_ms) + "]");
  if (!result) return std::unexpected(result.error());
  return {};
}

Result<std::string> FakeNodeProcess::BestBlockHash() const {
  auto result = Call("getbestblockhash");
  if (!result) return std::unexpected(result.error());
  // The result text is a JSON string; parsing it strips the quotes that dump() added in Call.
  return nlohmann::json::parse(*result).get<std::string>();
}

}  // namespace orefold::testing
