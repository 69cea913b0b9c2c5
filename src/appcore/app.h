// App: the one application object. Owns every long-lived service, starts and
// stops them by mining mode, turns their events into statistics, database rows
// and page events, and offers the operations the page calls.
//
// Threads: the shell calls the lifecycle callbacks; every public operation may be
// called from any thread, concurrently. Services are started, stopped and called
// outside the App's locks; each lock only guards swaps of references or the
// small fields beside it, and no two App locks are ever held at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "appcore/app_host.h"
#include "appcore/export_stream.h"
#include "appcore/fleet.h"
#include "appcore/lan_page.h"
#include "appcore/login_start.h"
#include "appcore/metrics_endpoint.h"
#include "appcore/notifier.h"
#include "appcore/node_operations.h"
#include "appcore/pool_operations.h"
#include "appcore/records.h"
#include "appcore/share_activity.h"
#include "appcore/updater.h"
#include "appcore/window_operations.h"
#include "config/config.h"
#include "logger/logger.h"
#include "metrics/event_counters.h"
#include "metrics/histogram.h"
#include "metrics/render.h"
#include "miner/discovery_records.h"
#include "miner/miner_info.h"
#include "miner/offline_miners.h"
#include "miner/stats_records.h"
#include "modes/chain_figures.h"
#include "modes/mining_mode.h"
#include "update/check.h"
#include "update/settings.h"
#include "util/error.h"

namespace orefold::database {
class DB;
class Buffer;
}  // namespace orefold::database
namespace orefold::miner {
class Discovery;
class FleetPowerCache;
class Registry;
class StatsAggregator;
}  // namespace orefold::miner
namespace orefold::node {
class NodeRPC;
}  // namespace orefold::node
namespace orefold::stratum {
class Server;
struct AcceptedShare;
struct FoundBlock;
struct MinerInfo;
struct ServerHooks;
}  // namespace orefold::stratum

namespace orefold::appcore {

class App {
 public:
  // The registry and the aggregator outlive every run of the mining service.
  // `discovery` null: one on this computer's network (OREFOLD_LOCAL_ADDRESS,
  // OREFOLD_DEVICE_PORT may move it).
  App(std::shared_ptr<miner::Registry> registry, std::shared_ptr<miner::StatsAggregator> stats,
      std::shared_ptr<miner::Discovery> discovery = nullptr);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Stores the host; call once before OnStartup.
  void SetHost(std::shared_ptr<AppHost> host);

  // Lifecycle callbacks of the shell. `ready` runs once the program serves: at
  // the end of OnStartup, or with auto-start once the Stratum server has started
  // (or failed to), on the auto-start thread.
  void OnStartup(std::function<void()> ready = {});
  // The first page has loaded (the window's, or one in a browser): refreshes
  // the node's status and checks for an update. Only the first call does so.
  void OnDomReady();
  bool OnBeforeClose();  // true keeps the program running
  // `step` (optional) is told each step of the shutdown as it begins, so a stop
  // that hangs can say what it waits for.
  void OnShutdown(const std::function<void(std::string)>& step = {});

  // Operations bound to the page.
  Status StartStratum();
  Status StopStratum();
  bool IsStratumRunning() const;
  // Split mode: moves the miners to pool "A" or "B" now.
  Status SwitchActivePool(const std::string& label);
  void Shutdown();
  void ShowWindow();
  // The page's title bar.
  WindowOperations& Window() { return window_; }
  // Self-update: the version, the release check and applying a release.
  Updater& Updates() { return updater_; }
  // The devices on this computer's network.
  Fleet& Devices() { return fleet_; }
  LANPage& LAN() { return lan_page_; }
  // The metrics endpoint; its listener is set before OnStartup.
  MetricsEndpoint& Metrics() { return metrics_; }
  LoginStart& Login() { return login_start_; }
  // The dashboard's share bars and last share.
  ShareActivity& Shares() { return shares_; }
  // Events: their history, the channels' tests and delivery counts (notifier.h).
  Notifier& Notifications() { return notifier_; }

  // The live configuration; present after OnStartup.
  std::shared_ptr<config::Config> GetConfigObject() const { return config_; }
  // The logger; absent before OnStartup or when it could not be created.
  std::shared_ptr<logger::Logger> GetLogger() const { return log_; }
  // True when the statistics database opened at start-up.
  bool HasDatabase() const { return db_ != nullptr; }

  // The settings page's node operations.
  NodeOperations& Node() { return node_ops_; }
  // The connection page's pool operations.
  PoolOperations& Pools() { return pool_ops_; }

  // Settings and coin operations (app_settings.cc, app_coin_ops.cc). Saved
  // passwords reach the page masked (secrets.h).
  Result<ConfigDocument> GetConfig() const;
  // `page_config` is read over a copy of the live configuration: absent keys
  // and masked passwords keep their values. Nothing changes unless it is
  // valid and saved.
  Status UpdateConfig(const ConfigChange& page_config);
  // Turns the page on the local network on or off, saves the setting, and says where it is.
  Result<LANPageInfo> SetLANPage(bool enabled);
  AddressCheck ValidateAddress(const std::string& address, const std::string& coin_id) const;
  std::vector<CoinChoice> GetCoinList() const;

  // Dashboard, miner and log queries (app_queries.cc, app_fleet.cc).
  miner::DashboardStats GetDashboardStats() const;
  std::vector<miner::HashratePoint> GetHashrateHistory(const std::string& range) const;
  // None without a database or when it cannot be read.
  std::optional<std::vector<miner::HashratePoint>> GetMinerHashrateHistory(
      const std::string& miner_id);
  std::vector<miner::MinerInfo> GetMiners() const;
  // Miners that disconnected within the offline setting's hours, newest first.
  std::vector<miner::MinerInfo> GetOfflineMiners();
  // Removes an offline miner (by its offline ID) from the list and the stored sessions.
  bool ForgetMiner(const std::string& offline_id);
  // A device's readings of the last 7 days, oldest first, by its address
  // ("host" or "host:port"); none without a database.
  std::vector<DevicePoint> GetDeviceHistory(const std::string& address) const;
  // The newest found blocks first, rejected ones too; none without a database.
  std::vector<FoundBlockRow> GetFoundBlocks() const;
  Result<std::int64_t> ClearRejectedShares();
  std::string GetMiningMode() const;
  std::optional<std::vector<logger::LogEntry>> GetRecentLogs(int count) const;
  void SetLogLevel(const std::string& level);

  // The metrics page in the Prometheus text format (app_metrics.cc); called
  // on the metrics server's thread, never after OnShutdown has begun.
  std::string MetricsText() const;
  // A CSV download of "shares", "hashrate" or "blocks" with from <= time < to
  // (Unix seconds), read from the database as it is sent (app_export.cc).
  Result<std::unique_ptr<ExportStream>> OpenExport(const std::string& table, std::int64_t from,
                                                   std::int64_t to);

  // Database maintenance (app_maintenance.cc).
  DatabaseInfo GetDatabaseInfo() const;
  Result<Compaction> CompactDatabase();
  // The share rows removed, and the error that stopped the clearing, if any.
  std::pair<std::int64_t, Status> ClearStatistics();

  // Handlers of the Stratum server's hooks (attached to each new server).
  void OnMinerConnected(const stratum::MinerInfo& miner);
  void OnMinerDisconnected(const std::string& session_id);
  void OnShareAccepted(const stratum::AcceptedShare& share);
  void OnShareRejected(const std::string& session_id, const std::string& reason);
  void OnBlockFound(const stratum::FoundBlock& block);
  double LookupWorkerDiff(const std::string& worker);
  void OnDiffChanged(const std::string& worker, double difficulty);

 private:
  void Emit(const std::string& name,
            const std::optional<nlohmann::ordered_json>& payload = std::nullopt);
  // Whether an event would reach a page; frequent events skip building their payload.
  bool HasListeners() const;
  void LoadConfig();
  void InitLogger();
  void OpenDatabase();
  void CreateNodeClient();
  void ScheduleAutoStart(std::function<void()> ready);
  void CloseDatabase();
  // What a mining mode needs from the App: the configuration, the log, the
  // network figures, the node client, the App's server hooks and the page.
  modes::ModeEnvironment ModeEnvironment();
  // Sets the application's hooks into `hooks` (which may already hold a
  // mode's own) and gives them to the server.
  void WireStratumCallbacks(stratum::Server& server, stratum::ServerHooks hooks);
  // Stops the current mode; `keep_mode` keeps it (and its stopped server) for queries.
  void StopMode(bool keep_mode);
  std::shared_ptr<modes::MiningMode> CurrentMode() const;
  std::shared_ptr<stratum::Server> CurrentServer() const;
  // The current mode's services (all null without one).
  modes::ModeServices CurrentServices() const;
  // After an update started the new executable: ends this program.
  void EndForUpdate();
  void LoadStatsFromDB();
  void SaveCumulativeStats();
  void LoadShareBarsFromDB();
  void LoadOfflineMinersFromDB();
  Result<std::vector<std::string>> RecentMinerAddresses();
  // The statistics loop and its steps (app_stats_loop.cc).
  void StartStatsLoop();
  void StatsLoop(std::stop_token stop);
  void PushDashboard();
  void SampleHashrate();
  void SampleDevices();
  void RefreshNodeInfo();
  void LogProxyDiagnostics();
  void PruneOldData();
  void EnforceSizeCap();
  // Notifications (app_notify.cc).
  void StartNotifier();
  void WatchPools();

  std::shared_ptr<config::Config> config_;
  std::shared_ptr<logger::Logger> log_;
  std::atomic<std::shared_ptr<node::NodeRPC>> node_client_;  // replaced atomically
  const std::shared_ptr<miner::Registry> registry_;
  const std::shared_ptr<miner::StatsAggregator> stats_;
  mutable std::shared_mutex mode_mu_;        // guards mode_
  std::shared_ptr<modes::MiningMode> mode_;  // the current or last run's mode

  std::unique_ptr<database::DB> db_;          // absent when it could not be opened
  std::unique_ptr<database::Buffer> buffer_;  // present exactly when db_ is
  // The stored totals were read at start-up; until then they are never saved over.
  std::atomic<bool> totals_restored_{false};

  const std::shared_ptr<modes::ChainFigures> chain_ = std::make_shared<modes::ChainFigures>();

  ShareActivity shares_;
  // Figures only the metrics page shows.
  const std::chrono::steady_clock::time_point started_at_ = std::chrono::steady_clock::now();
  metrics::EventCounters events_;
  const std::shared_ptr<metrics::LatencyHistogram> share_checks_ =
      std::make_shared<metrics::LatencyHistogram>();
  miner::OfflineMiners offline_;
  Notifier notifier_;  // started after the database opens, stopped before it closes

  std::jthread stats_thread_;  // stopped and joined by the shutdown
  std::atomic<bool> force_quit_{false};
  std::atomic<bool> page_ready_{false};
  std::shared_ptr<AppHost> host_;
  std::jthread auto_start_;

  // Settings operations. update_mu_ serialises UpdateConfig from its first step
  // to its last; it is taken before any other lock and never inside one.
  config::Settings CurrentSettings() const;
  Status SaveSettings(const config::Settings& candidate, const config::Settings& before);
  void ApplyNodeSettings(const config::NodeConfig& before, const config::NodeConfig& after);
  void ApplyMiningSettings(const config::Settings& saved, bool coin_changed);
  std::mutex update_mu_;

  Fleet fleet_;
  LANPage lan_page_;
  MetricsEndpoint metrics_;
  LoginStart login_start_;
  WindowOperations window_;
  Updater updater_;
  PoolOperations pool_ops_;
  // Last: its background refresh ends before anything it uses.
  NodeOperations node_ops_;
};

}  // namespace orefold::appcore
