// ServerCore: the implementation behind Server (see server.h for the contract).
// Internal to the server library: it pulls in Asio, so only the server's own
// .cc files include it.
//
// Locks: sessions_mu_ (table), ip_mu_ (per-IP counts), job_mu_ (current job).
// None is held while a hook runs or while another service is called, and
// sessions_mu_ is always taken before a session's own difficulty lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "stratum/ban_list.h"
#include "stratum/component_log.h"
#include "stratum/io_pool.h"
#include "stratum/job_manager.h"
#include "stratum/server.h"
#include "stratum/share_validator.h"
#include "stratum/vardiff.h"
#include "stratum/wait_group.h"
#include "wire/net.h"

namespace orefold::stratum {

namespace asio = boost::asio;

class Session;

// A pool's job as the server stores it, under the pool's own id, with the
// pool difficulty in force when it came.
Job JobFromPool(const JobParams& params, double pool_difficulty);

class ServerCore {
 public:
  explicit ServerCore(ServerOptions options);
  ~ServerCore();
  ServerCore(const ServerCore&) = delete;
  ServerCore& operator=(const ServerCore&) = delete;

  // server_core.cc: lifecycle.
  void SetHooks(ServerHooks hooks) { hooks_ = std::move(hooks); }
  Status Start();
  void Stop();
  bool IsRunning() const { return running_.load(); }
  std::int64_t UptimeSeconds() const;
  std::uint16_t ListenPort() const { return port_.load(); }

  // What sessions use.
  const util::Clock& Clock() const { return clock_; }
  config::StratumConfig StratumSettings() const { return settings_.stratum(); }
  config::VardiffConfig VardiffSettings() const { return settings_.vardiff(); }
  const VardiffManager& Vardiff() const { return vardiff_; }
  const ComponentLog& Log() const { return log_; }
  const ServerHooks& Hooks() const { return hooks_; }
  ShareValidator& Validator() { return validator_; }
  JobManager& Jobs() { return jobs_; }
  WaitGroup& RunningTasks() { return running_tasks_; }
  std::chrono::milliseconds WriteDeadline() const { return write_deadline_; }
  // Extranonce2 bytes announced to miners: 4 in solo mode, the pool's
  // share of it in proxy mode.
  int Extranonce2Size() const;
  const ComponentLog& ProxyLog() const { return proxy_log_; }
  bool HasNode() const { return node_ != nullptr; }
  // Runs the node's blocking submitblock on the worker pool and resumes the
  // caller on its own strand afterwards.
  asio::awaitable<Status> SubmitBlock(std::string block_hex);
  // Runs blocking `work` on the worker pool; the caller resumes on its own
  // strand with the result.
  template <class Work>
  asio::awaitable<std::invoke_result_t<Work&>> RunBlocking(Work work) {
    using Value = std::invoke_result_t<Work&>;
    return asio::co_spawn(
        blocking_pool_->get_executor(),
        [work = std::move(work)]() mutable -> asio::awaitable<Value> { co_return work(); },
        asio::use_awaitable);
  }
  // Stops a miner's own pool connection on the worker pool (Stop blocks).
  void StopInBackground(std::shared_ptr<DedicatedUpstream> upstream);

  // server_accept.cc: admission and the session table.
  void BanIP(const std::string& ip, std::string_view reason);
  void RemoveSession(Session& session);
  std::size_t SessionCount() const;
  std::vector<MinerInfo> GetSessions() const;
  std::unordered_map<std::string, double> SessionDifficulties() const;

  // server_proxy.cc: shared proxy mode.
  void SetProxyMode(ProxyLayout layout);
  void SetPerMinerMode(std::uint32_t version_mask);
  bool IsProxyMode() const { return proxy_mode_.load(); }
  bool IsPerMinerMode() const { return per_miner_mode_.load(); }
  void UpdateProxyState(ProxyLayout layout);
  ProxyLayout Layout() const;
  std::uint32_t ProxyVersionMask() const { return proxy_version_mask_.load(); }
  void SetUpstreamDifficulty(double difficulty);
  double UpstreamDifficulty() const;
  void BroadcastUpstreamJob(const JobParams& params);
  JobPtr RegisterSplitJob(const SplitJobParams& params, bool broadcast);
  void SetActivePoolLabel(std::string label);
  std::string ActivePoolLabel() const;
  // Shared with forwards in flight, which may end after the server.
  const std::shared_ptr<ProxyStats>& SharedStats() const { return proxy_stats_; }
  ProxyStats& Stats() const { return *proxy_stats_; }
  ProxyDiagnostics GetProxyDiagnostics() const;
  // The per-miner extranonce1 and the prefix it holds; none when the pool's
  // space is taken by connected miners. Solo: the counter, no prefix.
  std::optional<std::pair<std::string, std::string>> NewExtranonce1();
  void ReleasePrefix(const std::string& prefix);

  // server_jobs.cc: jobs.
  void NewBlockTemplate(chain::BlockTemplate block_template, bool clean);
  void BroadcastJob(JobPtr job, bool clean);
  void SendToEach(std::shared_ptr<const std::vector<std::shared_ptr<Session>>> sessions,
                  const std::shared_ptr<const std::string>& line);
  JobPtr CurrentJob() const;

 private:
  Status Listen();
  void SendReconnectToMiners();
  void CloseAllSessions();
  std::vector<std::shared_ptr<Session>> SnapshotSessions(bool authorised_only) const;

  asio::awaitable<void> AcceptLoop(WaitGroup::Token token);
  asio::awaitable<bool> WaitBeforeRetry();
  void Admit(wire::tcp::socket socket);
  bool IsRefusedAsBanned(const std::string& ip);
  bool HasRoomFor(const std::string& ip, int limit);
  void ReleaseIP(const std::string& ip);
  std::string GenerateSessionID();
  bool AddSession(const std::shared_ptr<Session>& session);

  ServerSettings settings_;
  const util::Clock& clock_;
  const ComponentLog log_;
  const std::shared_ptr<node::NodeRPC> node_;
  const std::string listen_host_;
  const std::chrono::milliseconds write_deadline_;
  ServerHooks hooks_;  // written before Start only

  JobManager jobs_;
  ShareValidator validator_;
  const VardiffManager vardiff_;
  BanList bans_;

  const ComponentLog proxy_log_;
  std::atomic<bool> proxy_mode_{false};
  std::atomic<bool> per_miner_mode_{false};
  std::atomic<int> proxy_en2_size_{0};
  std::atomic<std::uint32_t> proxy_version_mask_{0};
  mutable std::mutex proxy_mu_;
  ProxyLayout proxy_layout_;  // guarded by proxy_mu_
  PrefixPool prefixes_;       // guarded by proxy_mu_
  mutable std::mutex active_pool_mu_;
  std::string active_pool_;  // guarded by active_pool_mu_; split mode only
  mutable std::mutex upstream_diff_mu_;
  double upstream_diff_ = 0;  // guarded by upstream_diff_mu_
  std::shared_ptr<ProxyStats> proxy_stats_ = std::make_shared<ProxyStats>();

  std::atomic<std::uint32_t> next_en1_;
  std::atomic<std::uint32_t> next_session_id_;
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::int64_t> start_sec_{0};
  std::atomic<std::uint16_t> port_{0};

  IoPool io_pool_;
  asio::strand<asio::io_context::executor_type> accept_strand_;
  wire::tcp::acceptor acceptor_;    // accept strand only
  asio::steady_timer retry_timer_;  // accept strand only
  std::optional<asio::thread_pool> blocking_pool_;
  WaitGroup running_tasks_;  // the accept loop and every session

  mutable std::shared_mutex sessions_mu_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;  // guarded by sessions_mu_
  std::mutex ip_mu_;
  std::unordered_map<std::string, int> ip_conns_;  // guarded by ip_mu_
  mutable std::shared_mutex job_mu_;
  JobPtr current_job_;  // guarded by job_mu_
};

}  // namespace orefold::stratum
