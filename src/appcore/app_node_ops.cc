// The settings page's node operations: finding a local node, testing a login,
// the node's status and connecting to the configured node. Every probe here
// uses a quick client of its own (8 s, 1 attempt), never the running one.
#include "appcore/app.h"
#include "appcore/secrets.h"
#include "node/client.h"
#include "node/detect.h"

namespace orefold::appcore {
namespace {

using Json = nlohmann::ordered_json;

std::shared_ptr<node::Client> QuickClientFor(const config::NodeConfig& node) {
  return node::NewQuickClient(node.Host, node.Port, node.Username, node.Password, node.UseSSL);
}

// Reachability and login first, then the chain figures.
Result<node::BlockchainInfo> ProbeNode(node::Client& client) {
  if (auto reached = client.GetBestBlockHash(); !reached) {
    return Fail("connection failed", reached.error());
  }
  auto info = client.GetBlockchainInfo();
  if (!info) return Fail("get blockchain info", info.error());
  return info;
}

void AddChain(Json& out, const node::BlockchainInfo& info) {
  out["chain"] = info.chain;
  out["blocks"] = info.blocks;
  out["headers"] = info.headers;
}

// "nodeVersion" and "connections" when the node answers getnetworkinfo.
void AddNetwork(Json& out, node::Client& client) {
  const auto network = client.GetNetworkInfo();
  if (!network) return;
  out["nodeVersion"] = network->sub_version;
  out["connections"] = network->connections;
}

void AddSyncState(Json& out, const node::BlockchainInfo& info) {
  out["syncPercent"] = info.verification_progress * 100;
  out["syncing"] = info.initial_block_download;
}

node::SavedNode SavedLogin(const config::NodeConfig& node) {
  return {.host = node.Host,
          .port = node.Port,
          .username = node.Username,
          .password = node.Password,
          .use_ssl = node.UseSSL};
}

Json DetectionJson(const node::DetectResult& found) {
  // The saved login stays masked; a login found in the node's files is new to the page.
  const std::string password =
      found.auth_method == "saved" ? MaskSecret(found.password) : found.password;
  return Json{{"found", found.found},
              {"host", found.host},
              {"port", found.port},
              {"username", found.username},
              {"password", password},
              {"authMethod", found.auth_method},
              {"nodeVersion", found.node_version},
              {"chain", found.chain},
              {"blockHeight", found.block_height},
              {"syncPercent", found.sync_percent},
              {"tried", found.tried}};
}

}  // namespace

nlohmann::ordered_json App::DetectNode(const std::string& coin_id) {
  if (log_) log_->Infof("app", "detecting local node for coin: {}", coin_id);
  const node::DetectResult found =
      node::DetectLocalNode(coin_id, SavedLogin(CurrentSettings().Node));
  if (log_ && found.found) {
    log_->Infof("app", "detected node: {} on {}:{} (auth: {})", found.node_version, found.host,
                found.port, found.auth_method);
  } else if (log_) {
    for (const auto& attempt : found.tried) log_->Infof("app", "detect: {}", attempt);
    log_->Info("app", "no local node detected");
  }
  return DetectionJson(found);
}

Result<nlohmann::ordered_json> App::TestNodeConnection(const std::string& host, int port,
                                                       const std::string& username,
                                                       const std::string& password, bool use_ssl) {
  const std::string login = UnmaskSecret(password, CurrentSettings().Node.Password);
  auto client = node::NewQuickClient(host, port, username, login, use_ssl);
  auto info = ProbeNode(*client);
  if (!info) return std::unexpected(info.error());
  Json out{{"connected", true}};
  AddChain(out, *info);
  out["difficulty"] = info->difficulty;
  out["syncPercent"] = info->verification_progress * 100;
  out["pruned"] = info->pruned;
  return out;
}

nlohmann::ordered_json App::GetNodeStatus() {
  const auto running = node_client_.load();
  const bool connected = running && running->IsConnected();
  Json out{{"connected", connected}};
  {
    const modes::NetworkFigures network = chain_->Get();
    out["blockHeight"] = network.height;
    out["networkDifficulty"] = network.difficulty;
    out["networkHashrate"] = network.hashrate;
  }
  if (!connected) return out;
  auto client = QuickClientFor(CurrentSettings().Node);
  if (const auto info = client->GetBlockchainInfo()) {
    AddChain(out, *info);
    AddSyncState(out, *info);
  }
  AddNetwork(out, *client);
  return out;
}

Result<nlohmann::ordered_json> App::ConnectNode() {
  auto client = QuickClientFor(CurrentSettings().Node);
  auto info = ProbeNode(*client);
  if (!info) return std::unexpected(info.error());
  Json out{{"connected", true}};
  AddChain(out, *info);
  out["networkDifficulty"] = info->difficulty;
  AddSyncState(out, *info);
  AddNetwork(out, *client);
  RefreshNodeInBackground();
  return out;
}

// Brings the running client's connected flag up to date. A newer refresh
// replaces (stops and joins) an older one; the App's destruction ends the last.
void App::RefreshNodeInBackground() {
  std::lock_guard lock(node_refresh_mu_);
  node_refresh_ = std::jthread([this](std::stop_token stop) {
    if (auto client = node_client_.load()) (void)client->GetBestBlockHash(stop);
    if (!stop.stop_requested()) RefreshNodeInfo();
  });
}

}  // namespace orefold::appcore
