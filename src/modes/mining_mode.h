// MiningMode: one run of the mining service in one of the four modes (solo,
// shared proxy, pass-through, split). A mode builds the Stratum server, owns
// the services that feed it (chain monitor and ZeroMQ subscriber, the pool
// client or the split router), starts them, and stops them with the server.
// The application holds the current mode and asks it for its services.
//
// Threads: Start and Stop are called by the application, one at a time;
// Services, Server and SwitchPool from any thread. The services a mode started
// are set before Start returns and never change after; Stop hands out no pool
// or router any more (the stopped server stays: it still answers uptime and
// diagnostics). The mode's hooks run on the services' own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "logger/logger.h"
#include "metrics/histogram.h"
#include "modes/chain_figures.h"
#include "util/error.h"

namespace orefold::node {
class NodeRPC;
}  // namespace orefold::node
namespace orefold::stratum {
class Server;
struct ServerHooks;
}  // namespace orefold::stratum
namespace orefold::upstream {
class Client;
}  // namespace orefold::upstream
namespace orefold::proxysplit {
class Router;
}  // namespace orefold::proxysplit

namespace orefold::modes {

// What a mode needs from the application around it.
struct ModeEnvironment {
  std::shared_ptr<config::Config> config;  // the live configuration (the server reads it)
  std::shared_ptr<logger::Logger> log;     // may be null
  std::shared_ptr<ChainFigures> chain;     // the network figures the page shows
  std::shared_ptr<node::NodeRPC> node;     // solo: the node client
  // Adds the application's hooks (miners, shares, blocks) to `hooks`, which
  // may hold the mode's own, and sets them on the server.
  std::function<void(stratum::Server&, stratum::ServerHooks)> attach_hooks;
  // A new block for the page, with its height.
  std::function<void(std::int64_t height)> announce_block;
  // Every server's share checks are timed into it (may be null).
  std::shared_ptr<metrics::LatencyHistogram> share_check_times{};
};

// The running mode's services; pool and router are null in the modes without them.
struct ModeServices {
  std::shared_ptr<stratum::Server> server{};
  std::shared_ptr<upstream::Client> pool{};
  std::shared_ptr<proxysplit::Router> router{};
};

class MiningMode {
 public:
  // `settings`: the configuration this run starts from.
  MiningMode(ModeEnvironment environment, config::Settings settings);
  virtual ~MiningMode();
  MiningMode(const MiningMode&) = delete;
  MiningMode& operator=(const MiningMode&) = delete;

  // Builds and starts the server and the mode's services; on failure nothing
  // the mode started is left running.
  virtual Status Start() = 0;
  // The server first (its miners are told to reconnect), then the rest. Idempotent.
  void Stop();

  ModeServices Services() const;
  std::shared_ptr<stratum::Server> Server() const { return server_; }
  // Split mode: moves the miners to pool "A" or "B" now.
  virtual Status SwitchPool(const std::string& label);

 protected:
  // A server on the configured port; `node` is null in the proxy modes, whose
  // blocks go to the pool with the shares.
  std::shared_ptr<stratum::Server> NewServer(std::shared_ptr<node::NodeRPC> node) const;
  // Called by Start, before the server starts, so that hooks can reach it.
  void SetServer(std::shared_ptr<stratum::Server> server) { server_ = std::move(server); }
  // The mode's services beside the server, as Services hands them out.
  virtual ModeServices Extra() const { return {}; }
  // Stops what the mode started besides the server, after the server.
  virtual void StopServices() {}
  bool Stopped() const { return stopped_; }

  const ModeEnvironment env_;
  const config::Settings settings_;

 private:
  std::shared_ptr<stratum::Server> server_;
  std::atomic<bool> stopped_{false};
};

// The mode the settings ask for: solo, or one of the three proxy modes (which
// all need the pool's address).
Result<std::unique_ptr<MiningMode>> NewMode(const config::Settings& settings,
                                            ModeEnvironment environment);

}  // namespace orefold::modes
