// The settings page's reading and saving of the configuration, and how a
// saved change reaches the running services: a new node login replaces the
// node client, a new coin stops mining, a new payout address goes to the
// running solo server's next jobs, a new log level to the logger. Limits and
// variable-difficulty settings are read live by the server; port, coinbase
// tag, mode and pool settings apply at the next start of mining.
#include "appcore/app.h"
#include "appcore/secrets.h"
#include "coin/address.h"
#include "coin/coins.h"
#include "config/json.h"
#include "config/validate.h"
#include "node/client.h"
#include "stratum/server.h"

namespace orefold::appcore {
namespace {

using JSON = nlohmann::ordered_json;

bool SameLogin(const config::NodeConfig& a, const config::NodeConfig& b) {
  return a.Host == b.Host && a.Port == b.Port && a.Username == b.Username &&
         a.Password == b.Password && a.UseSSL == b.UseSSL;
}

// The page's object read over `base`.
Result<config::Settings> DecodeOver(config::Settings base, const JSON& page_config) {
  if (!page_config.is_object()) return Fail("decode config: expected an object");
  const std::string text = page_config.dump(-1, ' ', false, JSON::error_handler_t::replace);
  if (auto read = config::FromJSON(text, base); !read) return Fail("decode config", read.error());
  return base;
}

// A running solo server takes a new payout address only for its own coin and
// only while the saved mode is still solo; a proxy server has no payout.
bool PayoutFor(stratum::Server& server, const config::Settings& saved) {
  const std::string& address = saved.Mining.PayoutAddress;
  if (server.IsProxyMode() || saved.MiningMode == "proxy" || address.empty()) return false;
  return coin::ValidateAddress(server.Jobs().Coin(), address).valid;
}

}  // namespace

config::Settings App::CurrentSettings() const {
  return config_ ? config_->Get() : config::Settings{};
}

Result<ConfigDocument> App::GetConfig() const {
  auto text = config::ToJSON(MaskSecrets(CurrentSettings()));
  if (!text) return Fail("marshal config", text.error());
  return ConfigDocument{JSON::parse(*text)};
}

Status App::UpdateConfig(const ConfigChange& page_config) {
  if (!config_) return Fail("application not started");
  std::lock_guard update(update_mu_);
  const config::Settings live = config_->Get();
  auto candidate = DecodeOver(live, page_config.json);
  if (!candidate) return std::unexpected(candidate.error());
  KeepMaskedSecrets(*candidate, live);
  // The mining settings are checked when they change: a save from another card
  // is not refused for a mining field left incomplete, which starting will name.
  const bool mining_changed = !config::SameMiningSettings(*candidate, live);
  const Status valid = mining_changed ? config::Validate(*candidate)
                                      : config::ValidateAppSettings(*candidate);
  if (!valid) return valid;
  if (auto saved = SaveSettings(*candidate, live); !saved) return saved;
  ApplyNodeSettings(live.Node, candidate->Node);
  ApplyMiningSettings(*candidate, candidate->Mining.Coin != live.Mining.Coin);
  if (log_) log_->SetLevel(candidate->App.LogLevel);
  lan_page_.Apply(candidate->App.LANPage, config_->DataDir());
  metrics_.Apply(candidate->App);
  return {};
}

Result<LANPageInfo> App::SetLANPage(bool enabled) {
  if (!config_) return Fail("application not started");
  {
    std::lock_guard update(update_mu_);
    const config::Settings live = config_->Get();
    config::Settings candidate = live;
    candidate.App.LANPage = enabled;
    if (auto saved = SaveSettings(candidate, live); !saved) return std::unexpected(saved.error());
    lan_page_.Apply(enabled, config_->DataDir());
  }
  return lan_page_.GetLANPage();
}

// Replaces the live values and saves them; when the save fails `before` is
// put back, so the running services never work from settings
// that are not on disk.
Status App::SaveSettings(const config::Settings& candidate, const config::Settings& before) {
  auto saved = config_->Update(candidate);
  if (!saved) config_->Write([&before](config::Settings& s) { s = before; });
  return saved;
}

// A running solo server, chain monitor and subscriber keep the client they
// were built with until the next start.
void App::ApplyNodeSettings(const config::NodeConfig& before, const config::NodeConfig& after) {
  if (SameLogin(before, after)) return;
  if (auto old = node_client_.load()) old->Close();
  node_client_.store(
      node::NewClient(after.Host, after.Port, after.Username, after.Password, after.UseSSL));
}

void App::ApplyMiningSettings(const config::Settings& saved, bool coin_changed) {
  auto server = CurrentServer();
  if (!server || !server->IsRunning()) return;
  if (coin_changed) {
    if (log_) {
      log_->Infof("app", "coin changed to {}, stopping stratum server for restart",
                  saved.Mining.Coin);
    }
    (void)StopStratum();  // always succeeds
    return;
  }
  if (PayoutFor(*server, saved)) server->UpdatePayoutAddress(saved.Mining.PayoutAddress);
}

}  // namespace orefold::appcore
