#include "appcore/app.h"

#include "miner/discovery.h"
#include "miner/power_cache.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "database/buffer.h"
#include "database/db.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "node/chain_monitor.h"
#include "node/client.h"
#include "node/zmq_subscriber.h"
#include "proxysplit/router.h"
#include "stratum/server.h"
#include "upstream/client.h"

namespace orefold::appcore {
namespace {

constexpr auto kAutoStartDelay = std::chrono::seconds(1);

// Sleeps for `delay` unless `stop` is requested first; true when the full delay passed.
bool SleepFor(std::stop_token stop, std::chrono::milliseconds delay) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

App::App(std::shared_ptr<miner::Registry> registry, std::shared_ptr<miner::StatsAggregator> stats,
         std::shared_ptr<miner::Discovery> discovery)
    : registry_(std::move(registry)),
      stats_(std::move(stats)),
      discovery_(std::move(discovery)),
      fleetPower_(std::make_unique<miner::FleetPowerCache>()),
      updateSettings_(update::Settings::FromBuild()) {}

App::~App() {
  autoStart_ = {};
}

// Built on first use, so that the environment is read when the App runs.
miner::Discovery& App::discovery() {
  std::call_once(discoveryOnce_, [this] {
    if (!discovery_) discovery_ = NewDiscoveryFromEnvironment();
  });
  return *discovery_;
}

void App::SetHost(std::shared_ptr<AppHost> host) {
  host_ = std::move(host);
}

void App::emit(const std::string& name, const std::optional<nlohmann::ordered_json>& payload) {
  if (host_) host_->Emit(name, payload);
}

bool App::hasListeners() const {
  return host_ && host_->HasListeners();
}

void App::OnStartup() {
  loadConfig();
  initLogger();
  openDatabase();
  createNodeClient();
  startStatsLoop();
  scheduleAutoStart();
}

void App::loadConfig() {
  auto loaded = config::Config::Load();
  if (loaded) {
    config_ = std::make_shared<config::Config>(std::move(*loaded));
    return;
  }
  std::printf("WARNING: failed to load config: %s, using defaults\n",
              loaded.error().Message().c_str());
  std::fflush(stdout);
  config_ = std::make_shared<config::Config>(config::Config::Defaults());
}

void App::initLogger() {
  const auto level = config_->Read([](const config::Settings& s) { return s.App.LogLevel; });
  auto made = logger::Logger::New(config_->LogDir(), level);
  if (!made) {
    std::printf("WARNING: failed to init logger: %s\n", made.error().Message().c_str());
    std::fflush(stdout);
    return;
  }
  log_ = *made;
  // Every log line would otherwise be turned into JSON for nobody (a share
  // writes several): only a page that listens gets them.
  log_->OnNewEntry = [this](const logger::LogEntry& entry) {
    if (hasListeners()) emit("log:entry", entry);
  };
  log_->Info("app", "Orefold starting up");
}

void App::openDatabase() {
  const auto path = config_->DBPath();
  auto opened = database::DB::Open(path.string());
  if (!opened) {
    if (log_) {
      log_->Errorf("app", "failed to open database: {} (stats will not persist)",
                   opened.error().Message());
    }
    return;
  }
  db_ = std::move(*opened);
  buffer_ = std::make_unique<database::Buffer>(
      *db_, database::BufferOptions{.on_error = [log = log_](const Error& error) {
        if (log) log->Errorf("app", "database write: {}", error.Message());
      }});
  loadStatsFromDB();
  loadShareBarsFromDB();
  if (log_) log_->Infof("app", "database opened at {}", path.string());
}

void App::createNodeClient() {
  const auto node = config_->Read([](const config::Settings& s) { return s.Node; });
  nodeClient_.store(
      node::NewClient(node.Host, node.Port, node.Username, node.Password, node.UseSSL));
}

// Mining starts by itself only when it has somewhere to send the work: a payout
// address for solo, or the pool of the proxy modes.
void App::scheduleAutoStart() {
  const bool wanted = config_->Read([](const config::Settings& s) {
    return s.Stratum.AutoStart && (!s.Mining.PayoutAddress.empty() || s.MiningMode == "proxy");
  });
  if (!wanted) return;
  autoStart_ = std::jthread([this](std::stop_token stop) {
    if (!SleepFor(stop, kAutoStartDelay)) return;
    if (auto started = StartStratum(); !started && log_) {
      log_->Errorf("app", "auto-start stratum failed: {}", started.error().Message());
    }
  });
}

void App::OnDomReady() {
  refreshNodeInBackground();
  checkUpdatesOnStartup();
}

bool App::OnBeforeClose() {
  if (forceQuit_) return false;
  emit("app:minimized-to-background");
  if (host_) host_->Minimise();
  return true;
}

void App::Shutdown() {
  forceQuit_ = true;
  if (host_) host_->Quit();
}

void App::ShowWindow() {
  if (!host_) return;
  host_->Show();
  host_->Unminimise();
}

Status App::StartStratum() {
  if (!config_) return Fail("application not started");
  if (IsStratumRunning()) return Fail("stratum server already running");
  const auto mode = config_->Read([](const config::Settings& s) { return s.MiningMode; });
  return mode == "proxy" ? startProxy() : startSolo();
}

Status App::StopStratum() {
  stopModeServices(/*keep_server=*/true);
  stats_->ClearShareRecords();
  registry_->Clear();
  if (log_) log_->Info("app", "stratum server stopped");
  return {};
}

// Takes the mode's services under svcMu_ and stops them outside it. A stopped
// server stays stored after StopStratum, since it still answers uptime and
// diagnostics queries; at shutdown it is dropped and stopped first.
void App::stopModeServices(bool keep_server) {
  std::shared_ptr<stratum::Server> server;
  std::shared_ptr<node::ChainMonitor> monitor;
  std::shared_ptr<node::ZMQSubscriber> subscriber;
  std::shared_ptr<upstream::Client> pool;
  std::shared_ptr<proxysplit::Router> router;
  {
    std::unique_lock lock(svcMu_);
    server = keep_server ? stratum_ : std::exchange(stratum_, nullptr);
    monitor = std::exchange(monitor_, nullptr);
    subscriber = std::exchange(zmq_, nullptr);
    pool = std::exchange(upstream_, nullptr);
    router = std::exchange(proxyRouter_, nullptr);
  }
  if (server && !keep_server) server->Stop();
  if (subscriber) subscriber->Stop();
  if (monitor) monitor->Stop();
  if (server && keep_server) server->Stop();
  // After the miners were told to go.
  if (pool) pool->Stop();
  if (router) router->Stop();
}

bool App::IsStratumRunning() const {
  std::shared_ptr<stratum::Server> server;
  {
    std::shared_lock lock(svcMu_);
    server = stratum_;
  }
  return server && server->IsRunning();
}

void App::OnShutdown(const std::function<void(std::string)>& step) {
  const auto enter = [&step](std::string name) {
    if (step) step(std::move(name));
  };
  enter("the statistics loop");
  std::call_once(stopStatsOnce_, [this] { stopStats_.request_stop(); });
  statsThread_ = {};  // joins: the loop's last step finishes before the services go
  enter("the start-up tasks");
  autoStart_ = {};  // a pending auto-start must not race the shutdown
  updateCheck_ = {};  // stops and joins the start-up update check
  enter("the mining services (miners told to reconnect)");
  stopModeServices(/*keep_server=*/false);
  enter("the share buffer and the database");
  closeDatabase();
  enter("saving the configuration");
  if (config_) (void)config_->Save();  // a failure must not stop the shutdown
  if (log_) {
    log_->Info("app", "Orefold shutting down");
    log_->Close();
  }
}

// Flushes what the buffer holds, saves the totals, then closes the file.
// Failures are logged and never stop the shutdown.
void App::closeDatabase() {
  if (buffer_) {
    if (auto flushed = buffer_->Stop(); !flushed && log_) {
      log_->Errorf("app", "flush shares at shutdown: {}", flushed.error().Message());
    }
  }
  saveCumulativeStats();
  if (db_) (void)db_->Close();
}

}  // namespace orefold::appcore
