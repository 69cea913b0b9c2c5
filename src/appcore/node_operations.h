// NodeOperations: the settings page's node operations: finding a local node,
// testing a login, the node's status and connecting to the configured node.
// Every probe uses a quick client of its own (8 s, 1 attempt), never the
// running one.
//
// Threads: every method is safe from any thread and blocks for up to a probe's
// time-out. A background refresh of the running client replaces an older one;
// the destructor stops and joins the last.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "appcore/records.h"
#include "config/settings.h"
#include "logger/logger.h"
#include "modes/chain_figures.h"
#include "util/error.h"

namespace orefold::node {
class NodeRPC;
}  // namespace orefold::node

namespace orefold::appcore {

// What the node operations read from the application, each when needed.
struct NodeSources {
  std::function<config::Settings()> settings;
  std::function<std::shared_ptr<logger::Logger>()> log;  // may give null
  // The running mode's client; null outside solo mode.
  std::function<std::shared_ptr<node::NodeRPC>()> running_client;
  std::function<modes::NetworkFigures()> network;
  // Reads the network figures from the running client again.
  std::function<void()> refresh_network;
};

class NodeOperations {
 public:
  explicit NodeOperations(NodeSources sources);
  ~NodeOperations();
  NodeOperations(const NodeOperations&) = delete;
  NodeOperations& operator=(const NodeOperations&) = delete;

  NodeDetection DetectNode(const std::string& coin_id);
  // `password` may be the masked saved one.
  Result<NodeTest> TestNodeConnection(const std::string& host, int port,
                                      const std::string& username, const std::string& password,
                                      bool use_ssl);
  NodeStatus GetNodeStatus();
  Result<NodeStatus> ConnectNode();

  // Brings the running client's connected flag up to date, in the background.
  void RefreshInBackground();

 private:
  NodeSources sources_;
  std::mutex refresh_mu_;  // guards refresh_
  std::jthread refresh_;
};

}  // namespace orefold::appcore
