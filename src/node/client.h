// Client: the JSON-RPC 1.0 client of the user's full node over HTTP(S) with
// basic authentication. Each operation is one `Call`: transport, read and
// parse failures are retried up to the attempt count with a doubling back-off
// (1 s, 2 s, 4 s, ...); an "error" object from the node ends the call at once.
// The password is sent only in the Authorization header and appears in no
// error text.
//
// Thread safety: every method may be called from any number of threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "node/node_rpc.h"

namespace orefold::http {
class HandlePool;
}  // namespace orefold::http

namespace orefold::node {

struct RPCResponse;

struct ClientOptions {
  std::string host = "127.0.0.1";
  int port = 8332;
  std::string username = {};
  std::string password = {};
  bool use_ssl = false;                      // https, with the standard certificate verification
  std::chrono::milliseconds timeout{30000};  // per request (attempt)
  int attempts = 3;                          // attempts per call, at least 1
  std::chrono::milliseconds backoff_base{1000};  // sleep before attempt i>0: base * 2^(i-1)
};

class Client final : public NodeRPC {
 public:
  explicit Client(ClientOptions options);
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // "http://host:port" or "https://host:port"; requests go to its path "/".
  const std::string& URL() const { return url_; }

  // One JSON-RPC call; `params_json` is a JSON array text. Returns the raw JSON
  // of "result". Errors: "RPC error <code>: <message>", "marshal request: ...",
  // "RPC call <method> failed after <n> attempts: <last error>" (the last error
  // being the transport error, "read response: ..." or "parse response: ..."),
  // or "request cancelled" when `stop` was signalled.
  Result<std::string> Call(std::string_view method, std::string_view params_json,
                           std::stop_token stop = {});

  Result<chain::BlockTemplate> GetBlockTemplate(const std::vector<std::string>& rules,
                                                std::stop_token stop = {}) override;
  Status SubmitBlock(std::string_view block_hex, std::stop_token stop = {}) override;
  Result<std::string> GetBestBlockHash(std::stop_token stop = {}) override;
  Result<BlockchainInfo> GetBlockchainInfo(std::stop_token stop = {}) override;
  Result<MiningInfo> GetMiningInfo(std::stop_token stop = {}) override;
  Result<NetworkInfo> GetNetworkInfo(std::stop_token stop = {}) override;
  Result<AddressInfo> ValidateAddress(std::string_view address, std::stop_token stop = {}) override;
  Status Ping(std::stop_token stop = {}) override;
  bool IsConnected() const override { return connected_.load(); }
  void Close() override;

 private:
  // One attempt's outcome: the raw result, or an error and whether to retry.
  struct AttemptError {
    Error error;
    bool final;
  };
  std::expected<RPCResponse, AttemptError> Attempt(const std::string& request,
                                                   std::stop_token stop);
  // The call loop of `Call`, keeping the parsed answer.
  Result<RPCResponse> CallResponse(std::string_view method, std::string_view params_json,
                                   std::stop_token stop);
  // A call whose result is read by `read` (a record reader); a failure of
  // `read` is wrapped in `context`.
  template <class Read>
  auto CallAndRead(std::string_view method, std::string_view params_json, std::stop_token stop,
                   std::string_view context, Read read);

  const ClientOptions options_;
  const std::string url_;
  const std::string authorization_;  // "Authorization: Basic ..."; secret
  std::unique_ptr<http::HandlePool> pool_;
  std::atomic<std::uint64_t> next_id_{0};
  std::atomic<bool> connected_{false};
};

// The long-lived client of solo mode: 30 s per request, 3 attempts.
std::shared_ptr<Client> NewClient(std::string host, int port, std::string username,
                                  std::string password, bool use_ssl);
// Probes (detection, connection tests, status): 8 s per request, 1 attempt.
std::shared_ptr<Client> NewQuickClient(std::string host, int port, std::string username,
                                       std::string password, bool use_ssl);

}  // namespace orefold::node
