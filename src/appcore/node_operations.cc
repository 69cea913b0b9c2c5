/*
 * Backs the settings page's node operations with short-lived clients built from given or saved
 * login details. It probes the node in a fixed order and folds the replies into the page's
 * records. Status combines the running client's connected flag and network figures with a fresh
 * probe of the saved node. Connecting probes first, then starts a background refresh that calls
 * the running client and re-reads the network figures. Settings and the logger are fetched from
 * the sources on each call.
 */
#include "appcore/node_operations.h"

#include "appcore/secrets.h"
#include "node/client.h"
#include "node/detect.h"
#include "node/node_rpc.h"

namespace orefold::appcore {
namespace {

std::shared_ptr<node::Client> QuickClientFor(const config::NodeConfig& node) {
  return node::NewQuickClient(node.Host, node.Port, node.Username, node.Password, node.UseSSL);
}

// Reachability and login first, then the chain figures.
Result<node::BlockchainInfo> ProbeNode(node::Client& client) {
  // A cheap call comes first, so an unreachable node or a rejected login is reported as
  // "connection failed" rather than as a blockchain-info error.
  if (auto reached = client.GetBestBlockHash(); !reached) {
    return Fail("connection failed", reached.error());
  }
  auto info = client.GetBlockchainInfo();
  if (!info) return Fail("get blockchain info", info.error());
  return info;
}

ChainState ChainOf(const node::BlockchainInfo& info) {
  return {.chain = info.chain, .blocks = info.blocks, .headers = info.headers};
}

// The node's version and connections, when it answers getnetworkinfo.
void AddNetwork(NodeStatus& out, node::Client& client) {
  const auto network = client.GetNetworkInfo();
  // Without network info, the version and connection count keep their defaults and the status is
  // still returned.
  if (!network) return;
  out.node_version = network->sub_version;
  out.connections = network->connections;
}

void AddSyncState(NodeStatus& out, const node::BlockchainInfo& info) {
  // Verification progress is a fraction, so 0.9975 becomes 99.75 percent.
  out.sync_percent = info.verification_progress * 100;
  out.syncing = info.initial_block_download;
}

node::SavedNode SavedLogin(const config::NodeConfig& node) {
  return {.host = node.Host,
          .port = node.Port,
          .username = node.Username,
          .password = node.Password,
          .use_ssl = node.UseSSL};
}

NodeDetection DetectionOf(const node::DetectResult& found) {
  // The saved login stays masked; a login found in the node's files is new to the page.
  return {.found = found.found,
          .host = found.host,
          .port = found.port,
          .username = found.username,
          .password = found.auth_method == "saved" ? MaskSecret(found.password) : found.password,
          .auth_method = found.auth_method,
          .node_version = found.node_version,
          .chain = found.chain,
          .block_height = found.block_height,
          .sync_percent = found.sync_percent,
          .tried = found.tried};
}

}  // namespace

NodeOperations::NodeOperations(NodeSources sources) : sources_(std::move(sources)) {}

NodeOperations::~NodeOperations() = default;

NodeDetection NodeOperations::DetectNode(const std::string& coin_id) {
  if (const auto log = sources_.log()) log->Infof("app", "detecting local node for coin: {}", coin_id);
  const node::DetectResult found =
      node::DetectLocalNode(coin_id, SavedLogin(sources_.settings().Node));
  const auto log = sources_.log();
  if (log && found.found) {
    log->Infof("app", "detected node: {} on {}:{} (auth: {})", found.node_version, found.host,
                found.port, found.auth_method);
  } else if (log) {
    // When no node is found, each attempt is logged so the log shows where detection looked.
    for (const auto& attempt : found.tried) log->Infof("app", "detect: {}", attempt);
    log->Info("app", "no local node detected");
  }
  return DetectionOf(found);
}

Result<NodeTest> NodeOperations::TestNodeConnection(const std::string& host, int port,
                                         const std::string& username, const std::string& password,
                                         bool use_ssl) {
  // The page may send back the masked saved password, so UnmaskSecret is given the saved one
  // alongside it.
  const std::string login = UnmaskSecret(password, sources_.settings().Node.Password);
  auto client = node::NewQuickClient(host, port, username, login, use_ssl);
  auto info = ProbeNode(*client);
  if (!info) return std::unexpected(info.error());
  return NodeTest{.chain = ChainOf(*info),
                  .difficulty = info->difficulty,
                  .sync_percent = info->verification_progress * 100,
                  .pruned = info->pruned};
}

NodeStatus NodeOperations::GetNodeStatus() {
  const auto running = sources_.running_client();
  const modes::NetworkFigures network = sources_.network();
  // Connected reflects only the running client. A null client reports not connected and skips the
  // probe below.
  NodeStatus out{.connected = running && running->IsConnected(),
                 .block_height = network.height,
                 .network_hashrate = network.hashrate,
                 .network_difficulty = network.difficulty};
  if (!out.connected) return out;
  // The probe goes to the saved node settings, not the running client. A failed getblockchaininfo
  // leaves the chain and sync fields unset, but network info is still tried.
  auto client = QuickClientFor(sources_.settings().Node);
  if (const auto info = client->GetBlockchainInfo()) {
    out.chain = ChainOf(*info);
    AddSyncState(out, *info);
  }
  AddNetwork(out, *client);
  return out;
}

Result<NodeStatus> NodeOperations::ConnectNode() {
  auto client = QuickClientFor(sources_.settings().Node);
  auto info = ProbeNode(*client);
  if (!info) return std::unexpected(info.error());
  // Unlike GetNodeStatus, the block height and network hash rate are not filled here.
  NodeStatus out{
      .connected = true, .chain = ChainOf(*info), .network_difficulty = info->difficulty};
  AddSyncState(out, *info);
  AddNetwork(out, *client);
  // The refresh starts only after a successful probe, and ConnectNode returns without waiting for
  // it.
  RefreshInBackground();
  return out;
}

// A newer refresh replaces (stops and joins) an older one.
void NodeOperations::RefreshInBackground() {
  std::lock_guard lock(refresh_mu_);
  // Assigning a new jthread asks the previous one to stop and joins it under the lock, so at most
  // one refresh runs. The stop token reaches the running client's call and is checked again before
  // the network figures are re-read.
  refresh_ = std::jthread([this](std::stop_token stop) {
    if (auto client = sources_.running_client()) (void)client->GetBestBlockHash(stop);
    if (!stop.stop_requested()) sources_.refresh_network();
  });
}

}  // namespace orefold::appcore
