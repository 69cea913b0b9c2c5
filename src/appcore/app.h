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
#include "appcore/records.h"
#include "config/config.h"
#include "logger/logger.h"
#include "miner/discovery_records.h"
#include "miner/miner_info.h"
#include "miner/stats_records.h"
#include "update/check.h"
#include "update/settings.h"
#include "util/error.h"

namespace orefold::chain {
struct BlockTemplate;
}  // namespace orefold::chain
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
class NodeRpc;
class ChainMonitor;
class ZMQSubscriber;
}  // namespace orefold::node
namespace orefold::stratum {
class Server;
struct MinerInfo;
struct ServerHooks;
struct JobParams;
}  // namespace orefold::stratum
namespace orefold::upstream {
class Client;
}  // namespace orefold::upstream
namespace orefold::proxysplit {
class Router;
struct SplitJob;
}  // namespace orefold::proxysplit

namespace orefold::appcore {

// Device discovery on this computer's network; OREFOLD_LOCAL_ADDRESS and
// OREFOLD_DEVICE_PORT stand in for its address and the devices' port.
std::shared_ptr<miner::Discovery> NewDiscoveryFromEnvironment();

class App {
 public:
  static constexpr std::size_t kMaxShareBars = 48;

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

  // Lifecycle callbacks of the shell.
  void OnStartup();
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
  // The page's title bar (app_window.cc). WindowClose asks the host to quit,
  // which minimises to the background unless Shutdown was asked.
  void WindowMinimise();
  void WindowToggleMaximise();
  bool WindowIsMaximised() const;
  void WindowClose();
  void WindowStartDrag();
  std::vector<ShareBarPoint> GetShareBars() const;
  std::optional<LastShareInfo> GetLastShare() const;

  // The live configuration; present after OnStartup.
  std::shared_ptr<config::Config> GetConfigObject() const { return config_; }
  // The logger; absent before OnStartup or when it could not be created.
  std::shared_ptr<logger::Logger> GetLogger() const { return log_; }
  // True when the statistics database opened at start-up.
  bool HasDatabase() const { return db_ != nullptr; }

  // Node, pool and settings operations of the settings and connection pages
  // (app_node_ops.cc, app_settings.cc, app_coin_ops.cc, app_pool_ops.cc). Each
  // returns the page's JSON object; node and pool tests use clients of their
  // own and block for up to a few seconds. Saved passwords reach the page
  // masked (secrets.h).
  nlohmann::ordered_json DetectNode(const std::string& coin_id);
  Result<nlohmann::ordered_json> TestNodeConnection(const std::string& host, int port,
                                                    const std::string& username,
                                                    const std::string& password, bool use_ssl);
  nlohmann::ordered_json GetNodeStatus();
  Result<nlohmann::ordered_json> ConnectNode();
  Result<nlohmann::ordered_json> GetConfig() const;
  // `page_config` is read over a copy of the live configuration: absent keys
  // and masked passwords keep their values. Nothing changes unless it is
  // valid and saved.
  Status UpdateConfig(const nlohmann::ordered_json& page_config);
  nlohmann::ordered_json ValidateAddress(const std::string& address,
                                         const std::string& coin_id) const;
  nlohmann::ordered_json GetCoinList() const;
  nlohmann::ordered_json TestUpstreamConnection(const std::string& url, const std::string& worker,
                                                const std::string& password);
  nlohmann::ordered_json GetUpstreamStatus() const;
  nlohmann::ordered_json GetProxyDiagnostics() const;

  // Dashboard, miner and log queries (app_queries.cc, app_fleet.cc).
  miner::DashboardStats GetDashboardStats() const;
  std::vector<miner::HashratePoint> GetHashrateHistory(const std::string& range) const;
  // None without a database or when it cannot be read.
  std::optional<std::vector<miner::HashratePoint>> GetMinerHashrateHistory(
      const std::string& miner_id);
  std::vector<miner::MinerInfo> GetMiners() const;
  FleetOverview GetFleetOverview();
  Result<std::int64_t> ClearRejectedShares();
  std::vector<miner::DiscoveredMiner> ScanForMiners();
  Status ConfigureMiner(const std::string& address);
  nlohmann::ordered_json ReconnectMiners();
  std::string GetStratumURL() const;
  std::string GetMiningMode() const;
  std::optional<std::vector<logger::LogEntry>> GetRecentLogs(int count) const;
  void SetLogLevel(const std::string& level);

  // Self-update (app_update.cc). ApplyUpdate blocks for the download and,
  // when the new executable started, ends this program; a second call while
  // one runs is refused.
  std::string GetVersion() const;
  update::Info CheckForUpdate() const;
  Status ApplyUpdate();
  // Replaces the update settings recorded at construction; call before
  // OnStartup and the page's first call (tests point them at a local feed).
  void SetUpdateSettings(update::Settings settings);

  // Database maintenance (app_maintenance.cc).
  nlohmann::ordered_json GetDatabaseInfo() const;
  Result<nlohmann::ordered_json> CompactDatabase();
  // The share rows removed, and the error that stopped the clearing, if any.
  std::pair<std::int64_t, Status> ClearStatistics();

  // Handlers of the Stratum server's hooks (attached to each new server).
  void onMinerConnected(const stratum::MinerInfo& miner);
  void onMinerDisconnected(const std::string& session_id);
  void onShareAccepted(const std::string& session_id, double credited_diff, double share_diff,
                       const std::string& nonce, const std::string& header,
                       const std::string& hash);
  void onShareRejected(const std::string& session_id, const std::string& reason);
  void onBlockFound(const std::string& hash, std::int64_t height, bool accepted);
  double lookupWorkerDiff(const std::string& worker);
  void onDiffChanged(const std::string& worker, double difficulty);

 private:
  void emit(const std::string& name,
            const std::optional<nlohmann::ordered_json>& payload = std::nullopt);
  // Whether an event would reach a page; frequent events skip building their payload.
  bool hasListeners() const;
  void loadConfig();
  void initLogger();
  void openDatabase();
  void createNodeClient();
  void scheduleAutoStart();
  void closeDatabase();
  Status startSolo();
  void startBlockWatch(const config::Settings& settings);
  bool applyBlockTemplate(chain::BlockTemplate block_template, const char* source);
  // Sets the application's hooks into `hooks` (which may already hold a
  // mode's own) and gives them to the server.
  void wireStratumCallbacks(stratum::Server& server, stratum::ServerHooks hooks);
  std::shared_ptr<stratum::Server> newServer(const config::Settings& settings,
                                             std::shared_ptr<node::NodeRpc> node);
  void stopModeServices(bool keep_server);
  Status startProxy();
  Status startProxyPassThrough(const config::Settings& settings);
  Status startProxySplit(const config::Settings& settings);
  void onSplitJob(stratum::Server& server, const proxysplit::SplitJob& job);
  void wireUpstreamHooks(const std::shared_ptr<upstream::Client>& client);
  // Broadcasts a pool job; an early job (one that came before the hooks were
  // set) only while no newer job went out.
  void relayUpstreamJob(const stratum::JobParams& job, bool early);
  void onUpstreamDifficulty(double difficulty);
  void onUpstreamReconnect(const upstream::Client& client);
  void updateNetworkDiffFromNBits(const std::string& bits);
  void countCleanJob(bool announce);
  std::shared_ptr<stratum::Server> currentServer() const;
  // The running mode's services, copied together under svcMu_.
  struct ModeServices {
    std::shared_ptr<stratum::Server> server;
    std::shared_ptr<upstream::Client> upstream;
    std::shared_ptr<proxysplit::Router> router;
  };
  ModeServices currentServices() const;
  void checkUpdatesOnStartup();
  Status applyLatestRelease();
  void endForUpdate();
  void loadStatsFromDB();
  void saveCumulativeStats();
  void loadShareBarsFromDB();
  miner::Discovery& discovery();
  // The statistics loop and its steps (app_stats_loop.cc).
  void startStatsLoop();
  void statsLoop(std::stop_token stop);
  void pushDashboard();
  void sampleHashrate();
  void refreshNodeInfo();
  void logProxyDiagnostics();
  void pruneOldData();
  void enforceSizeCap();

  std::shared_ptr<config::Config> config_;
  std::shared_ptr<logger::Logger> log_;
  std::atomic<std::shared_ptr<node::NodeRpc>> nodeClient_;  // replaced atomically
  const std::shared_ptr<miner::Registry> registry_;
  const std::shared_ptr<miner::StatsAggregator> stats_;
  std::once_flag discoveryOnce_;
  std::shared_ptr<miner::Discovery> discovery_;  // set once, by the constructor or discovery()
  const std::unique_ptr<miner::FleetPowerCache> fleetPower_;
  mutable std::shared_mutex svcMu_;                  // guards the five service references below
  std::shared_ptr<stratum::Server> stratum_;         // the current or last run's server
  std::shared_ptr<node::ChainMonitor> monitor_;      // solo only
  std::shared_ptr<node::ZMQSubscriber> zmq_;         // solo with a ZeroMQ endpoint only
  std::shared_ptr<upstream::Client> upstream_;       // proxy (single pool) only
  std::shared_ptr<proxysplit::Router> proxyRouter_;  // split proxy only

  std::unique_ptr<database::DB> db_;          // absent when it could not be opened
  std::unique_ptr<database::Buffer> buffer_;  // present exactly when db_ is
  // The stored totals were read at start-up; until then they are never saved over.
  std::atomic<bool> totalsRestored_{false};

  mutable std::shared_mutex netMu_;  // guards the chain figures below
  double networkDiff_ = 0;
  double networkHashrate_ = 0;
  std::int64_t blockHeight_ = 0;  // shown; the node refresh sets it to the tip's height
  // Solo: the tip the miners' clean job builds on (its previous-block hash) and
  // the template height. Only a template on another tip is a new block.
  std::string minedTipHash_;
  std::int64_t minedTipHeight_ = 0;

  std::mutex upstreamJobMu_;         // orders the pool's job relays
  bool upstreamJobRelayed_ = false;  // guarded by upstreamJobMu_: a hook job went out

  mutable std::mutex shareMu_;  // guards the share bars and the last share
  std::deque<ShareBarPoint> shareBars_;
  std::optional<LastShareInfo> lastShare_;

  std::stop_source stopStats_;
  std::once_flag stopStatsOnce_;
  std::jthread statsThread_;
  std::atomic<bool> forceQuit_{false};
  std::shared_ptr<AppHost> host_;
  std::jthread autoStart_;

  // Settings operations. updateMu_ serialises UpdateConfig from its first step
  // to its last; it is taken before any other lock and never inside one.
  config::Settings currentSettings() const;
  Status saveSettings(const config::Settings& candidate, const config::Settings& before);
  void applyNodeSettings(const config::NodeConfig& before, const config::NodeConfig& after);
  void applyMiningSettings(const config::Settings& saved, bool coin_changed);
  void refreshNodeInBackground();
  std::mutex updateMu_;

  // Self-update: the executable, its arguments and the feed, recorded when the
  // App is built (before any update can move the executable).
  update::Settings updateSettings_;
  std::atomic<bool> applyingUpdate_{false};
  std::jthread updateCheck_;  // the start-up check; stopped and joined with the App
  std::mutex nodeRefreshMu_;  // guards nodeRefresh_
  // ConnectNode's background refresh; last, so that it ends before anything it uses.
  std::jthread nodeRefresh_;
};

}  // namespace orefold::appcore
