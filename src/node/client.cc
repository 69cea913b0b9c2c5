/*
 * Implements the node client's call path. Each typed operation marshals its parameters and calls
 * CallResponse, which retries Attempt with a growing back-off. Attempt posts one request through
 * the shared handle pool and sorts failures into final and retryable ones. CallAndRead then hands
 * the "result" element to a record reader. The URL and the Authorization header are built once in
 * the constructor and reused by every attempt. Attempt also keeps connected_ current, and next_id_
 * gives each call its own request id.
 */
#include "node/client.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <vector>

#include "http/client.h"
#include "node/record_read.h"
#include "node/rpc_envelope.h"
#include "node/stop_wait.h"

namespace orefold::node {

namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;  // templates run to megabytes
// A node's largest answer is a block template of a few MB; refuse runaway bodies.
constexpr std::size_t kMaxBodyBytes = 256u << 20;

// EVP_EncodeBlock writes 4 characters per 3 input bytes plus a terminating NUL, hence the +1;
// resizing to its return value drops that NUL. Example: "u:p" (3 bytes) gets a 5-byte buffer, 4
// written, result of length 4.
std::string Base64(std::string_view text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Sent on every request, also with an empty user name and password.
std::string BasicAuthorization(const std::string& username, const std::string& password) {
  return "Authorization: Basic " + Base64(username + ":" + password);
}

// Has no trailing slash; Attempt appends "/" to form the request URL.
std::string MakeURL(const ClientOptions& options) {
  return fmt::format("{}://{}:{}", options.use_ssl ? "https" : "http", options.host, options.port);
}

// backoff_base is not set here, so it keeps its 1000 ms default.
std::shared_ptr<Client> MakeClient(std::string host, int port, std::string username,
                                   std::string password, bool use_ssl,
                                   std::chrono::milliseconds timeout, int attempts) {
  return std::make_shared<Client>(ClientOptions{.host = std::move(host),
                                                .port = port,
                                                .username = std::move(username),
                                                .password = std::move(password),
                                                .use_ssl = use_ssl,
                                                .timeout = timeout,
                                                .attempts = attempts});
}

}  // namespace

// url_ and authorization_ read options_, not the moved-from parameter; this works because options_
// is declared before them and so is initialized first.
Client::Client(ClientOptions options)
    : options_(std::move(options)),
      url_(MakeURL(options_)),
      authorization_(BasicAuthorization(options_.username, options_.password)),
      pool_(std::make_unique<http::HandlePool>()) {}

Client::~Client() = default;

Result<std::string> Client::Call(std::string_view method, std::string_view params_json,
                                 std::stop_token stop) {
  auto response = CallResponse(method, params_json, std::move(stop));
  if (!response) return std::unexpected(response.error());
  return response->ResultText();
}

Result<RPCResponse> Client::CallResponse(std::string_view method, std::string_view params_json,
                                         std::stop_token stop) {
  // The id is drawn once per call, and being atomic it differs between concurrent calls; every
  // retry resends the same request text with the same id.
  auto request = BuildRequest(++next_id_, method, params_json);
  if (!request) return Fail("marshal request", request.error());
  // An attempts setting of 0 or less still makes one try.
  const int attempts = std::max(options_.attempts, 1);
  Error last_error;
  for (int i = 0; i < attempts; ++i) {
    // The wait before attempt i is base * 2^(i-1), with the shift capped at 20 so 1 << n cannot
    // overflow an int. With base 1000 ms and 3 attempts: 1000 ms before the second, 2000 ms before
    // the third. A true return from WaitForStopped ends the call as cancelled.
    if (i > 0 && WaitForStopped(stop, options_.backoff_base * (1 << std::min(i - 1, 20)))) {
      return Fail("request cancelled");
    }
    auto result = Attempt(*request, stop);
    if (result) return std::move(*result);
    // Final errors (a cancelled request or the node's own error object) are returned as they are,
    // without the "failed after" wrapper.
    if (result.error().final) return std::unexpected(result.error().error);
    last_error = result.error().error;
  }
  // Only the last attempt's error is kept; earlier ones are overwritten.
  return Fail(fmt::format("RPC call {} failed after {} attempts", method, attempts), last_error);
}

std::expected<RPCResponse, Client::AttemptError> Client::Attempt(const std::string& request,
                                                                 std::stop_token stop) {
  const http::Request post{.method = "POST",
                           .url = url_ + "/",
                           .headers = {"Content-Type: application/json", authorization_},
                           .body = request,
                           .timeout = options_.timeout,
                           .max_body_bytes = kMaxBodyBytes,
                           .receive_buffer_bytes = kReceiveBufferBytes,
                           .stop = std::move(stop)};
  // Performs the request on the caller's thread, using a handle from the pool.
  auto response = pool_->Perform(post);
  if (!response) {
    const http::Failure& failure = response.error();
    switch (failure.kind) {
      case http::Failure::Kind::kCancelled:
        return std::unexpected(AttemptError{Error("request cancelled"), true});
      case http::Failure::Kind::kLibrary:
      case http::Failure::Kind::kTransport:
        // Library and transport failures mark the client disconnected and may be retried.
        connected_ = false;
        return std::unexpected(AttemptError{failure.In("post " + post.url), false});
      case http::Failure::Kind::kRead:
        return std::unexpected(
            AttemptError{Wrap("read response", failure.In("post " + post.url)), false});
    }
  }
  // The HTTP status is not looked at: a node's 500 carries its JSON-RPC error.
  auto parsed = ParseResponse(response->body);
  // An unparseable body is retryable and leaves connected_ as it was.
  if (!parsed) return std::unexpected(AttemptError{Wrap("parse response", parsed.error()), false});
  // Set as soon as the body parses, even when it carries an error object, since the node did
  // answer.
  connected_ = true;
  // A node error is final, so CallResponse returns it without further attempts.
  if (parsed->error) return std::unexpected(AttemptError{parsed->error->ToError(), true});
  return std::move(*parsed);
}

template <class Read>
auto Client::CallAndRead(std::string_view method, std::string_view params_json,
                         std::stop_token stop, std::string_view context, Read read) {
  using Record = typename decltype(read(json::Element()))::value_type;
  auto response = CallResponse(method, params_json, std::move(stop));
  if (!response) return Result<Record>(std::unexpected(response.error()));
  // Without a "result" element the reader runs on a parsed JSON null, so each reader decides for
  // itself whether null is acceptable.
  auto record = response->result ? read(*response->result) : json::ParseAndRead("null", read);
  if (!record) return Result<Record>(Fail(context, record.error()));
  return record;
}

Result<chain::BlockTemplate> Client::GetBlockTemplate(const std::vector<std::string>& rules,
                                                      std::stop_token stop) {
  auto rule_list = JSONTextArray(rules);
  if (!rule_list) return Fail("marshal request", rule_list.error());
  // getblocktemplate takes one object argument whose "rules" member is the array text.
  std::string params = R"([{"rules":)" + *rule_list + "}]";
  return CallAndRead("getblocktemplate", params, std::move(stop), "parse block template",
                     ReadBlockTemplate);
}

Status Client::SubmitBlock(std::string_view block_hex, std::stop_token stop) {
  // The hex string is sent as a one-element JSON array.
  auto params = JSONTextArray(block_hex);
  if (!params) return Fail("marshal request", params.error());
  auto response = CallResponse("submitblock", *params, std::move(stop));
  if (!response) return std::unexpected(response.error());
  // Null, a non-text or an empty text means accepted; a text is the reject reason.
  std::string reason;
  if (response->result && !json::ReadString(*response->result, reason) && !reason.empty()) {
    return Fail("block rejected: " + reason);
  }
  return {};
}

Result<std::string> Client::GetBestBlockHash(std::stop_token stop) {
  return CallAndRead("getbestblockhash", "[]", std::move(stop), "parse block hash",
                     json::ReadTextResult);
}

Result<BlockchainInfo> Client::GetBlockchainInfo(std::stop_token stop) {
  return CallAndRead("getblockchaininfo", "[]", std::move(stop), "parse blockchain info",
                     ReadBlockchainInfo);
}

Result<MiningInfo> Client::GetMiningInfo(std::stop_token stop) {
  return CallAndRead("getmininginfo", "[]", std::move(stop), "parse mining info", ReadMiningInfo);
}

Result<NetworkInfo> Client::GetNetworkInfo(std::stop_token stop) {
  return CallAndRead("getnetworkinfo", "[]", std::move(stop), "parse network info",
                     ReadNetworkInfo);
}

Result<AddressInfo> Client::ValidateAddress(std::string_view address, std::stop_token stop) {
  auto params = JSONTextArray(address);
  if (!params) return Fail("marshal request", params.error());
  return CallAndRead("validateaddress", *params, std::move(stop), "parse address info",
                     ReadAddressInfo);
}

// Uses getbestblockhash only for the round trip and discards the hash; connected_ is still updated
// by Attempt.
Status Client::Ping(std::stop_token stop) {
  auto response = CallResponse("getbestblockhash", "[]", std::move(stop));
  if (!response) return std::unexpected(response.error());
  return {};
}

void Client::Close() {
  // Closes the pool's idle handles; options, URL and login stay as they are.
  pool_->CloseIdle();
}

// With the default 1 s back-off, a call that fails on every attempt can take up to 3 x 30 s + 1 s
// + 2 s = 93 s.
std::shared_ptr<Client> NewClient(std::string host, int port, std::string username,
                                  std::string password, bool use_ssl) {
  return MakeClient(std::move(host), port, std::move(username), std::move(password), use_ssl,
                    std::chrono::seconds(30), 3);
}

// A single attempt means no back-off wait, so a call takes at most about 8 s.
std::shared_ptr<Client> NewQuickClient(std::string host, int port, std::string username,
                                       std::string password, bool use_ssl) {
  return MakeClient(std::move(host), port, std::move(username), std::move(password), use_ssl,
                    std::chrono::seconds(8), 1);
}

}  // namespace orefold::node
