#include "appcore/app.h"

#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "database/buffer.h"
#include "database/db.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "node/client.h"
#include "stratum/server.h"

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
      fleet_({
                 .settings = [this] { return config_->Get(); },
                 .log = [this] { return log_; },
                 .server = [this] { return CurrentServer(); },
                 .dashboard = [this] { return GetDashboardStats(); },
                 .recent_miner_addresses = [this] { return RecentMinerAddresses(); },
                 .emit = [this](const std::string& name,
                                const nlohmann::ordered_json& payload) { Emit(name, payload); },
             },
             std::move(discovery)),
      updater_(
          update::Settings::FromBuild(),
          [this](const update::Info& info) {
            Emit("update:available", info);
            notifier_.Raise({.kind = notify_kind::kUpdateAvailable,
                             .title = "Orefold " + info.Latest + " is available",
                             .figures = {{"current", info.Current}, {"latest", info.Latest}}});
          },
          [this] { EndForUpdate(); }),
      pool_ops_({
          .settings = [this] { return CurrentSettings(); },
          .log = [this] { return log_; },
          .services = [this] { return CurrentServices(); },
      }),
      node_ops_({
          .settings = [this] { return CurrentSettings(); },
          .log = [this] { return log_; },
          .running_client = [this] { return node_client_.load(); },
          .network = [this] { return chain_->Get(); },
          .refresh_network = [this] { RefreshNodeInfo(); },
      }) {}

App::~App() {
  metrics_.Close();  // a scrape must not reach members being destroyed
  auto_start_ = {};
}

void App::SetHost(std::shared_ptr<AppHost> host) {
  window_.SetHost(host);
  host_ = std::move(host);
}

void App::Emit(const std::string& name, const std::optional<nlohmann::ordered_json>& payload) {
  if (host_) host_->Emit(name, payload);
}

bool App::HasListeners() const {
  return host_ && host_->HasListeners();
}

void App::OnStartup(std::function<void()> ready) {
  LoadConfig();
  InitLogger();
  lan_page_.SetLogger(log_);
  lan_page_.Apply(config_->Read([](const config::Settings& s) { return s.App.LANPage; }),
                  config_->DataDir());
  OpenDatabase();
  StartNotifier();
  CreateNodeClient();
  StartStatsLoop();
  // Last: a scrape reads the database and the statistics set up above.
  metrics_.SetLogger(log_);
  metrics_.Apply(config_->Read([](const config::Settings& s) { return s.App; }));
  ScheduleAutoStart(std::move(ready));
}

void App::LoadConfig() {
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

void App::InitLogger() {
  const auto level = config_->Read([](const config::Settings& s) { return s.App.LogLevel; });
  logger::LoggerOptions options;
  // Under systemd standard error is the journal: the log goes there too.
  if (const char* journal = std::getenv("JOURNAL_STREAM"); journal != nullptr && *journal != '\0') {
    options.mirror_fd = STDERR_FILENO;
  }
  auto made = logger::Logger::New(config_->LogDir(), level, options);
  if (!made) {
    std::printf("WARNING: failed to init logger: %s\n", made.error().Message().c_str());
    std::fflush(stdout);
    return;
  }
  log_ = *made;
  // Every log line would otherwise be turned into JSON for nobody (a share
  // writes several): only a page that listens gets them.
  log_->OnNewEntry = [this](const logger::LogEntry& entry) {
    if (HasListeners()) Emit("log:entry", entry);
  };
  updater_.SetLogger(log_);
  log_->Info("app", "Orefold starting up");
}

void App::OpenDatabase() {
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
  LoadStatsFromDB();
  LoadShareBarsFromDB();
  LoadOfflineMinersFromDB();
  if (log_) log_->Infof("app", "database opened at {}", path.string());
}

void App::CreateNodeClient() {
  const auto node = config_->Read([](const config::Settings& s) { return s.Node; });
  node_client_.store(
      node::NewClient(node.Host, node.Port, node.Username, node.Password, node.UseSSL));
}

// Mining starts by itself only when it has somewhere to send the work: a payout
// address for solo, or the pool of the proxy modes.
void App::ScheduleAutoStart(std::function<void()> ready) {
  const bool wanted = config_->Read([](const config::Settings& s) {
    return s.Stratum.AutoStart && (!s.Mining.PayoutAddress.empty() || s.MiningMode == "proxy");
  });
  if (!wanted) {
    if (ready) ready();
    return;
  }
  auto_start_ = std::jthread([this, ready = std::move(ready)](std::stop_token stop) {
    if (!SleepFor(stop, kAutoStartDelay)) return;
    if (auto started = StartStratum(); !started && log_) {
      log_->Errorf("app", "auto-start stratum failed: {}", started.error().Message());
    }
    if (ready) ready();
  });
}

void App::OnDomReady() {
  if (page_ready_.exchange(true)) return;
  node_ops_.RefreshInBackground();
  updater_.CheckOnStartup();
}

bool App::OnBeforeClose() {
  if (force_quit_) return false;
  Emit("app:minimized-to-background");
  if (host_) host_->Minimise();
  return true;
}

void App::Shutdown() {
  force_quit_ = true;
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
  auto mode = modes::NewMode(config_->Get(), ModeEnvironment());
  if (!mode) return std::unexpected(mode.error());
  if (auto started = (*mode)->Start(); !started) return started;
  std::shared_ptr<modes::MiningMode> last;  // stopped already; it goes outside the lock
  {
    std::unique_lock lock(mode_mu_);
    last = std::exchange(mode_, std::move(*mode));
  }
  // The network's figures now, not at the statistics loop's next refresh.
  node_ops_.RefreshInBackground();
  return {};
}

Status App::StopStratum() {
  StopMode(/*keep_mode=*/true);
  notifier_.ForgetMiners();
  stats_->ClearShareRecords();
  registry_->Clear();
  if (log_) log_->Info("app", "stratum server stopped");
  return {};
}

// A stopped mode stays stored after StopStratum, since its server still
// answers uptime and diagnostics queries; at shutdown it is dropped.
void App::StopMode(bool keep_mode) {
  std::shared_ptr<modes::MiningMode> mode;
  {
    std::unique_lock lock(mode_mu_);
    mode = keep_mode ? mode_ : std::exchange(mode_, nullptr);
  }
  if (mode) mode->Stop();
}

bool App::IsStratumRunning() const {
  const auto server = CurrentServer();
  return server && server->IsRunning();
}

void App::OnShutdown(const std::function<void(std::string)>& step) {
  const auto enter = [&step](std::string name) {
    if (step) step(std::move(name));
  };
  enter("the metrics endpoint");
  metrics_.Close();  // no scrape may read what the steps below take down
  enter("the statistics loop");
  stats_thread_ = {};  // stops and joins: the loop's last step finishes before the services go
  enter("the start-up tasks");
  auto_start_ = {};  // a pending auto-start must not race the shutdown
  updater_.Stop();   // stops and joins the start-up update check
  enter("the mining services (miners told to reconnect)");
  StopMode(/*keep_mode=*/false);
  enter("the notifications");
  notifier_.Stop();
  enter("the share buffer and the database");
  CloseDatabase();
  enter("saving the configuration");
  if (config_) (void)config_->Save();  // a failure must not stop the shutdown
  if (log_) {
    log_->Info("app", "Orefold shutting down");
    log_->Close();
  }
}

// Flushes what the buffer holds, saves the totals, then closes the file.
// Failures are logged and never stop the shutdown.
void App::CloseDatabase() {
  if (buffer_) {
    if (auto flushed = buffer_->Stop(); !flushed && log_) {
      log_->Errorf("app", "flush shares at shutdown: {}", flushed.error().Message());
    }
  }
  SaveCumulativeStats();
  if (db_) (void)db_->Close();
}

}  // namespace orefold::appcore
