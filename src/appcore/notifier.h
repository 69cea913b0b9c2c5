// Notifier: turns what happens (blocks, miners' shares and connections, the
// fleet's hash rate, the node, the pools, updates) into events; stores each in
// the database, shows it on the page and the desktop, and hands it to the
// webhook channels the settings enable for its kind (webhook_sender.h).
//
// Threads: every method is safe from any thread. The hooks only record and
// queue; the notifier's own thread stores and publishes events and checks for
// miners gone quiet, and the sender's thread talks to the receivers. Start
// once after the database is open; Stop before it closes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appcore/best_share_watch.h"
#include "appcore/hashrate_watch.h"
#include "appcore/notify_event.h"
#include "appcore/notify_records.h"
#include "appcore/offline_detector.h"
#include "appcore/webhook_sender.h"
#include "config/settings.h"
#include "logger/logger.h"

namespace orefold::database {
class DB;
}  // namespace orefold::database

namespace orefold::appcore {

struct NotifierEnvironment {
  std::function<config::NotifyConfig()> settings{};
  std::shared_ptr<logger::Logger> log{};  // may be null
  database::DB* db = nullptr;             // null: the history is kept in memory only
  // The page's event channel, and the desktop's notification, which answers
  // false when there is no desktop (either may be null).
  std::function<void(const std::string&, const nlohmann::ordered_json&)> emit{};
  std::function<bool(const NotifyEvent&)> desktop{};
  // Divides every limit (10 min of silence, 2 min to reconnect, 1 min per
  // message, the back-off ...): OREFOLD_NOTIFY_TIME_SCALE in tests.
  double time_scale = 1;
  WebhookSender::Perform perform{};  // null: libcurl
};

// The pools of the running proxy mode as the notifier compares them.
struct PoolSnapshot {
  bool proxy = false;  // false: no pool (solo, or not running)
  bool split = false;
  bool connected = false;           // single pool
  bool a_up = false, b_up = false;  // split: each pool connected
};

class Notifier {
 public:
  Notifier() = default;
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void Start(NotifierEnvironment environment);
  void Stop();

  // Queues an event (from any thread, a network thread included).
  void Raise(NotifyEvent event);

  // Hooks.
  void MinerConnected(const std::string& worker);
  void MinerDisconnected(const std::string& worker);
  // The server stopped on purpose: its miners are not offline.
  void ForgetMiners();
  // `expected_interval` in seconds: the miner's expected time between shares (0: unknown).
  void Share(const std::string& worker, double difficulty, double expected_interval);
  void RestoreBestShare(double best);
  void FleetHashrate(double hashrate);
  void NodeReachable(bool reachable, bool synced);
  void Pools(const PoolSnapshot& pools);

  // The page's operations.
  std::vector<Notification> GetNotifications(int limit) const;
  Status MarkNotificationsRead();
  // Sends a test message through one channel ("desktop", "page", "webhook",
  // "ntfy", "discord", "telegram") now and reports its answer.
  ChannelTest TestNotifyChannel(const std::string& channel);
  // For the metrics endpoint.
  std::vector<NotifyDeliveryCounts> DeliveryCounts() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  void Run(std::stop_token stop);
  void Publish(const NotifyEvent& event);
  void PostWebhooks(const config::NotifyConfig& settings, const NotifyMessage& message);
  void OnDelivered(const std::string& channel, const NotifyMessage& message, bool sent,
                   const std::string& answer);
  std::optional<Delivery> WebhookDelivery(const config::NotifyConfig& settings,
                                          const std::string& channel,
                                          const NotifyMessage& message) const;
  std::chrono::steady_clock::duration Scaled(std::chrono::steady_clock::duration limit) const;
  void RaiseChange(const MinerChange& change);

  NotifierEnvironment env_;
  mutable std::mutex mu_;  // guards everything below but the threads
  std::condition_variable_any wake_;
  std::vector<NotifyEvent> pending_;
  std::deque<Notification> memory_;  // the history without a database
  std::int64_t next_memory_id_ = 1;
  std::optional<OfflineDetector> offline_;
  std::optional<BestShareWatch> best_;
  std::optional<HashrateWatch> hashrate_;
  std::optional<bool> node_up_;
  int node_failures_ = 0;
  bool node_synced_ = true;
  PoolSnapshot pools_{};
  std::unique_ptr<WebhookSender> sender_;
  std::jthread worker_;
};

}  // namespace orefold::appcore
