// The Stratum server of one run of the mining service, as every mode builds it.
#include <cstdlib>

#include "appcore/app.h"
#include "stratum/server.h"

namespace orefold::appcore {
namespace {

// The Stratum server listens on every IPv4 interface; OREFOLD_LISTEN_HOST narrows
// it (tests bind 127.0.0.1).
std::string ListenHost() {
  const char* host = std::getenv("OREFOLD_LISTEN_HOST");
  return host && *host ? host : "0.0.0.0";
}

}  // namespace

// `node` is null in the proxy modes: blocks go to the pool with the shares.
std::shared_ptr<stratum::Server> App::newServer(const config::Settings& settings,
                                                std::shared_ptr<node::NodeRpc> node) {
  return std::make_shared<stratum::Server>(stratum::ServerOptions{
      .settings = stratum::ServerSettings::FromConfig(config_),
      .mining = settings.Mining,
      .node = std::move(node),
      .log = log_,
      .listen_host = ListenHost(),
  });
}

std::shared_ptr<stratum::Server> App::currentServer() const {
  std::shared_lock lock(svcMu_);
  return stratum_;
}

App::ModeServices App::currentServices() const {
  std::shared_lock lock(svcMu_);
  return {stratum_, upstream_, proxyRouter_};
}

}  // namespace orefold::appcore
