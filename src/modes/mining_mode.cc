/*
 * Provides the base every mining mode shares and the factory that picks a mode from the settings.
 * Stop uses an atomic flag so that only the first call stops anything: the server first, then
 * whatever the subclass started, through StopServices. Services combines the subclass's Extra with
 * the server, and after Stop it hands out only the server. NewServer builds a Stratum server from
 * the live configuration, this run's mining settings and the environment's logger and timing
 * histogram.
 */
#include "modes/mining_mode.h"

#include <cstdlib>

#include "modes/pass_through_mode.h"
#include "modes/shared_proxy_mode.h"
#include "modes/solo_mode.h"
#include "modes/split_mode.h"
#include "stratum/server.h"

namespace orefold::modes {
namespace {

// The Stratum server listens on every IPv4 interface; OREFOLD_LISTEN_HOST narrows
// it (tests bind 127.0.0.1).
std::string ListenHost() {
  const char* host = std::getenv("OREFOLD_LISTEN_HOST");
  // An unset variable and an empty one both fall back to listening on 0.0.0.0.
  return host && *host ? host : "0.0.0.0";
}

}  // namespace

MiningMode::MiningMode(ModeEnvironment environment, config::Settings settings)
    : env_(std::move(environment)), settings_(std::move(settings)) {}

MiningMode::~MiningMode() = default;

void MiningMode::Stop() {
  // exchange returns the previous value, so every call after the first returns at once. This lets
  // the subclass destructors call Stop even when the application already did.
  if (stopped_.exchange(true)) return;
  if (server_) server_->Stop();
  // After the miners were told to go.
  StopServices();
}

ModeServices MiningMode::Services() const {
  // After Stop the subclass's pool or router is no longer handed out, but the stopped server still
  // is.
  if (stopped_) return {server_, nullptr, nullptr};
  ModeServices services = Extra();
  services.server = server_;
  return services;
}

Status MiningMode::SwitchPool(const std::string&) {
  return Fail("hashrate splitting is not active");
}

std::shared_ptr<stratum::Server> MiningMode::NewServer(std::shared_ptr<node::NodeRPC> node) const {
  return std::make_shared<stratum::Server>(stratum::ServerOptions{
      .settings = stratum::ServerSettings::FromConfig(env_.config),
      .mining = settings_.Mining,
      .node = std::move(node),
      .log = env_.log,
      .listen_host = ListenHost(),
      .share_check_times = env_.share_check_times,
  });
}

Result<std::unique_ptr<MiningMode>> NewMode(const config::Settings& settings,
                                            ModeEnvironment environment) {
  // Any mode string other than "proxy", including an empty one, selects solo; the payout address
  // is checked later in SoloMode::Start.
  if (settings.MiningMode != "proxy") {
    return std::make_unique<SoloMode>(std::move(environment), settings);
  }
  const config::ProxyConfig& proxy = settings.Proxy;
  if (proxy.URL.empty()) return Fail("proxy URL not configured");
  // When both split and pass-through are configured, split wins.
  if (proxy.Split && proxy.Split->Enabled) {
    return std::make_unique<SplitMode>(std::move(environment), settings);
  }
  if (proxy.PassThrough) return std::make_unique<PassThroughMode>(std::move(environment), settings);
  return std::make_unique<SharedProxyMode>(std::move(environment), settings);
}

}  // namespace orefold::modes
