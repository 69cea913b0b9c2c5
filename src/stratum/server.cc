/*
 * Implements the public Server as a forwarder to ServerCore, which core_ owns, so every call
 * follows the core's threading rules. It also builds ServerSettings from the live config or from
 * fixed values. Only the template updates and split-mode setup reshape their arguments before
 * passing them on.
 */
#include "stratum/server.h"

#include "stratum/server_core.h"

namespace orefold::stratum {

// Each lambda holds the shared config pointer, so the config lives as long as the settings
// functions, and each call reads the current section afresh.
ServerSettings ServerSettings::FromConfig(std::shared_ptr<const config::Config> config) {
  return ServerSettings{
      .stratum = [config] { return config->Read([](const auto& s) { return s.Stratum; }); },
      .vardiff = [config] { return config->Read([](const auto& s) { return s.Vardiff; }); },
  };
}

// Both sections are captured by value, so every call returns the values given here.
ServerSettings ServerSettings::Fixed(config::StratumConfig stratum, config::VardiffConfig vardiff) {
  return ServerSettings{.stratum = [stratum] { return stratum; },
                        .vardiff = [vardiff] { return vardiff; }};
}

// Defining the destructor here, where ServerCore is complete, lets the header forward-declare
// ServerCore behind unique_ptr.
Server::Server(ServerOptions options) : core_(std::make_unique<ServerCore>(std::move(options))) {}
Server::~Server() = default;

void Server::SetHooks(ServerHooks hooks) {
  core_->SetHooks(std::move(hooks));
}
Status Server::Start() {
  return core_->Start();
}
void Server::Stop() {
  core_->Stop();
}
bool Server::IsRunning() const {
  return core_->IsRunning();
}
std::int64_t Server::UptimeSeconds() const {
  return core_->UptimeSeconds();
}
std::uint16_t Server::ListenPort() const {
  return core_->ListenPort();
}
std::size_t Server::SessionCount() const {
  return core_->SessionCount();
}
std::unordered_map<std::string, double> Server::SessionDifficulties() const {
  return core_->SessionDifficulties();
}
std::vector<MinerInfo> Server::GetSessions() const {
  return core_->GetSessions();
}

// NewBlockTemplate and RefreshBlockTemplate share one core path; only the clean flag differs.
void Server::NewBlockTemplate(chain::BlockTemplate block_template) {
  core_->NewBlockTemplate(std::move(block_template), /*clean=*/true);
}

void Server::RefreshBlockTemplate(chain::BlockTemplate block_template) {
  core_->NewBlockTemplate(std::move(block_template), /*clean=*/false);
}

void Server::BroadcastJob(JobPtr job, bool clean) {
  core_->BroadcastJob(std::move(job), clean);
}
JobPtr Server::CurrentJob() const {
  return core_->CurrentJob();
}
JobPtr Server::GetJob(std::string_view job_id) const {
  return core_->Jobs().GetJob(job_id);
}
void Server::UpdatePayoutAddress(std::string address) {
  core_->Jobs().SetPayoutAddress(std::move(address));
}
void Server::BanIP(const std::string& ip, std::string_view reason) {
  core_->BanIP(ip, reason);
}
JobManager& Server::Jobs() {
  return core_->Jobs();
}

void Server::SetProxyMode(ProxyLayout layout) {
  core_->SetProxyMode(std::move(layout));
}
void Server::SetPerMinerMode(std::uint32_t version_mask) {
  core_->SetPerMinerMode(version_mask);
}
bool Server::IsProxyMode() const {
  return core_->IsProxyMode();
}
void Server::UpdateProxyState(ProxyLayout layout) {
  core_->UpdateProxyState(std::move(layout));
}
void Server::SetUpstreamDifficulty(double difficulty) {
  core_->SetUpstreamDifficulty(difficulty);
}
double Server::UpstreamDifficulty() const {
  return core_->UpstreamDifficulty();
}
void Server::BroadcastUpstreamJob(const JobParams& params) {
  core_->BroadcastUpstreamJob(params);
}
// Both latency readers go to the core's ProxyStats, whose averages RecordLatency keeps.
double Server::AvgUpstreamLatencyMs() const {
  return core_->Stats().AverageLatencyMs();
}

double Server::PoolLatencyMs(int pool) const {
  return core_->Stats().PoolLatencyMs(pool);
}
ProxyDiagnostics Server::GetProxyDiagnostics() const {
  return core_->GetProxyDiagnostics();
}
void Server::SetProxySplitMode(int prefix_bytes, int extranonce2_size, std::uint32_t version_mask) {
  // Split mode reuses the shared proxy setup with an empty upstream extranonce1, so a miner's
  // extranonce1 is its prefix alone.
  core_->SetProxyMode({.upstream_en1 = "",
                       .extranonce2_size = extranonce2_size,
                       .prefix_bytes = prefix_bytes,
                       .version_mask = version_mask});
}
JobPtr Server::RegisterAndMaybeBroadcastSplitJob(const SplitJobParams& params, bool broadcast) {
  return core_->RegisterSplitJob(params, broadcast);
}
void Server::SetActivePoolLabel(std::string label) {
  core_->SetActivePoolLabel(std::move(label));
}
std::string Server::ActivePoolLabel() const {
  return core_->ActivePoolLabel();
}

}  // namespace orefold::stratum
