/*
 * Implements node detection. DetectLocalNode first tries the saved login, then locates the node's
 * files and reads its configuration once. From that it derives one local endpoint, which the
 * cookie, configuration and default tries share. Each Try helper either returns a DetectResult or
 * appends one line to the shared `tried` list, so the list follows the order of the tries.
 * TryConnect is the one probe they all use.
 */
#include "node/detect.h"

#include <fmt/format.h>

#include "coin/coins.h"
#include "node/client.h"
#include "node/node_conf.h"

namespace orefold::node {
namespace {

using Found = std::optional<DetectResult>;
using Tried = std::vector<std::string>;

constexpr char kLoopback[] = "127.0.0.1";

// Where the cookie, configuration-file and default logins are tried.
struct Endpoint {
  std::string host;
  int port = 0;
};

Endpoint LocalEndpoint(const coin::CoinDef& coin, const Result<NodeConf>& conf) {
  Endpoint local{kLoopback, static_cast<int>(coin.DefaultRPCPort)};
  if (!conf) return local;
  if (!conf->rpc_host.empty()) local.host = conf->rpc_host;
  if (conf->rpc_port != 0) local.port = conf->rpc_port;
  return local;
}

Found TrySaved(const coin::CoinDef& coin, const SavedNode& saved, Tried& tried) {
  // A saved login without a password is skipped without adding a line to `tried`.
  if (saved.password.empty()) return std::nullopt;
  const std::string host = saved.host.empty() ? kLoopback : saved.host;
  const int port = saved.port == 0 ? static_cast<int>(coin.DefaultRPCPort) : saved.port;
  if (auto found =
          TryConnect(host, port, {saved.username, saved.password}, "saved", saved.use_ssl)) {
    return found;
  }
  tried.push_back(fmt::format("Saved credentials ({}@{}:{}) \u2014 auth failed or unreachable",
                              saved.username, host, port));
  return std::nullopt;
}

// The cookie login is always tried over plain HTTP.
Found TryCookie(const Endpoint& local, const std::filesystem::path& cookie_file, Tried& tried) {
  const auto login = ReadCookieAuth(cookie_file);
  if (!login) {
    // A missing file and a malformed one read alike to the user.
    tried.push_back(fmt::format("Cookie auth \u2014 {} not found", cookie_file.string()));
    return std::nullopt;
  }
  if (auto found = TryConnect(local.host, local.port, *login, "cookie", false)) return found;
  tried.push_back(fmt::format("Cookie auth ({}) \u2014 found file but RPC connection failed",
                              cookie_file.string()));
  return std::nullopt;
}

Result<RPCLogin> ConfigLogin(const Result<NodeConf>& conf, const std::filesystem::path& path) {
  // Passes on the configuration read's own error, which TryConfig shows as the line's text.
  if (!conf) return std::unexpected(conf.error());
  if (conf->rpc_user.empty() || conf->rpc_password.empty()) {
    return Fail(fmt::format("rpcuser/rpcpassword not found in {}", path.string()));
  }
  return RPCLogin{conf->rpc_user, conf->rpc_password};
}

Found TryConfig(const Endpoint& local, const std::filesystem::path& path,
                const Result<NodeConf>& conf, Tried& tried) {
  const auto login = ConfigLogin(conf, path);
  if (!login) {
    tried.push_back(fmt::format("Config auth \u2014 {}", login.error().Message()));
    return std::nullopt;
  }
  if (auto found = TryConnect(local.host, local.port, *login, "config", false)) return found;
  tried.push_back(fmt::format("Config auth ({}) \u2014 found credentials but RPC connection failed",
                              path.string()));
  return std::nullopt;
}

// Tried last, even when the node's files were not located, with the coin's default user name and
// an empty password.
Found TryDefault(const coin::CoinDef& coin, const Endpoint& local, Tried& tried) {
  if (auto found =
          TryConnect(local.host, local.port, {coin.DefaultRPCUsername, ""}, "default", false)) {
    return found;
  }
  tried.push_back(fmt::format("Default credentials ({}@{}:{}) \u2014 failed",
                              coin.DefaultRPCUsername, local.host, local.port));
  return std::nullopt;
}

// The cookie and configuration-file tries, when the node's files have a place.
Found TryNodeFiles(const NodeFiles& files, const Result<NodeConf>& conf, const Endpoint& local,
                   Tried& tried) {
  // The network picks the cookie's subdirectory; "main" is used when the configuration could not
  // be read.
  const std::string network = conf ? conf->network : "main";
  if (auto found = TryCookie(local, CookieFile(files.data_dir, network), tried)) return found;
  // The configuration login is tried only after the cookie try has failed.
  return TryConfig(local, files.config_file, conf, tried);
}

}  // namespace

std::optional<DetectResult> TryConnect(const std::string& host, int port, const RPCLogin& login,
                                       std::string_view auth_method, bool use_ssl) {
  // A quick client means one attempt of at most 8 s, which bounds each failed try.
  const auto client = NewQuickClient(host, port, login.username, login.password, use_ssl);
  // Only this call decides success; the two calls after it are best effort and leave their fields
  // empty or zero when they fail.
  if (!client->GetBestBlockHash()) return std::nullopt;
  DetectResult result{.found = true,
                      .host = host,
                      .port = port,
                      .username = login.username,
                      .password = login.password,
                      .auth_method = std::string(auth_method),
                      .use_ssl = use_ssl};
  if (const auto info = client->GetBlockchainInfo()) {
    result.chain = info->chain;
    result.block_height = info->blocks;
    // verificationprogress is a fraction, e.g. 0.9995 becomes 99.95.
    result.sync_percent = 100 * info->verification_progress;
  }
  if (const auto network = client->GetNetworkInfo()) result.node_version = network->sub_version;
  return result;
}

DetectResult DetectLocalNode(std::string_view coin_id, const SavedNode& saved,
                             const std::filesystem::path& app_data) {
  const coin::CoinDef& coin = coin::Get(coin_id);
  Tried tried;
  if (auto found = TrySaved(coin, saved, tried)) return std::move(*found);
  const auto files = LocateNode(coin_id, app_data);
  // Without located files the configuration is a failure, so the endpoint falls back to the
  // defaults and only the default try follows.
  const Result<NodeConf> conf =
      files ? ReadNodeConf(files->config_file) : Result<NodeConf>(Fail("no node location"));
  const Endpoint local = LocalEndpoint(coin, conf);
  if (files) {
    if (auto found = TryNodeFiles(*files, conf, local, tried)) return std::move(*found);
  }
  if (auto found = TryDefault(coin, local, tried)) return std::move(*found);
  // found stays false and every other field keeps its default; only `tried` is filled.
  return DetectResult{.tried = std::move(tried)};
}

}  // namespace orefold::node
