// ClientCore: the implementation behind Client (see client.h for the
// contract). Internal to the upstream library: it pulls in Asio.
//
// Threads: one I/O thread runs io_; everything marked "strand" below is
// touched only on strand_. Other threads read the atomics, the pool state
// under state_mu_ and the hooks under hooks_mu_, and reach the strand by
// posting (Post refuses once Stop began, so nothing is queued that will not
// run). No lock is held while a hook runs.
#pragma once

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>

#include "stratum/component_log.h"
#include "upstream/client.h"
#include "upstream/connection.h"
#include "upstream/pool_messages.h"

namespace orefold::upstream {

enum class CallStatus { kAnswered, kNotConnected, kDisconnected, kStopped, kTimeout };

struct CallOutcome {
  CallStatus status = CallStatus::kAnswered;
  wire::JSON value;         // kAnswered: the result, or the error member when pool_error
  bool pool_error = false;  // the pool answered with a non-null "error"
};

// The failure text of an outcome that is not kAnswered.
Error CallError(const CallOutcome& outcome, std::string_view method);

using CallReply = std::move_only_function<void(CallOutcome)>;

// What the pool told us about this connection; read by any thread.
struct PoolState {
  std::string extranonce1;
  int extranonce2_size = 0;
  int prefix_bytes = 0;
  int local_en2_size = 0;
  bool version_rolling = false;
  std::string version_mask;
  double difficulty = 0;
  std::string last_nbits;
};

class ClientCore {
 public:
  ClientCore(std::string url, std::string worker_name, std::string password,
             std::shared_ptr<logger::Logger> log, ClientSettings settings);
  ~ClientCore();
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // client_core.cc: lifecycle, blocking entry points, state for other threads.
  Status Connect(bool authorize);
  void Stop();
  Result<bool> AuthorizeWorker(const std::string& worker, const std::string& password);
  void SetHooks(ClientHooks hooks);
  std::optional<JobParams> DrainEarlyJob();
  PoolState State() const;
  void SetPerMinerMode();
  std::pair<std::string, int> AssignMinerPrefix();
  // True on the client's I/O thread (inside a hook), where blocking calls
  // would wait for themselves.
  bool OnIoThread() const { return strand_.running_in_this_thread(); }
  bool IsConnected() const { return connected_.load(); }
  bool IsAuthorized() const { return authorized_.load(); }
  const std::string& URL() const { return url_; }
  const std::string& WorkerName() const { return worker_name_; }

  // submit.cc
  void SubmitShareAsync(const ShareSubmission& share, std::function<void(SubmitVerdict)> done);

 private:
  using Strand = asio::strand<asio::io_context::executor_type>;

  struct PendingCall {
    std::string method;
    CallReply reply;
  };
  struct Deadline {
    std::chrono::steady_clock::time_point at;
    std::int64_t id;
  };

  // client_core.cc
  // Posts `fn` to the strand unless Stop began. A refused post leaves `fn`
  // as it was, and the caller must answer its own caller.
  template <class Fn>
  bool Post(Fn&& fn) {
    std::lock_guard lock(lifecycle_mu_);
    if (stop_requested_) return false;
    asio::post(strand_, std::forward<Fn>(fn));
    return true;
  }
  template <class T>
  T RunBlocking(asio::awaitable<T> task);
  void Shutdown();
  void CloseConnection(Connection& connection, std::string reason);
  void UpdateState(const std::function<void(PoolState&)>& change);

  // calls.cc (strand)
  // `params_json`: the params array as compact JSON text.
  void StartCall(std::string method, std::string params_json, CallReply reply);
  asio::awaitable<CallOutcome> Call(std::string method, const wire::JSON& params);
  void Answer(std::int64_t id, CallOutcome outcome);
  void ScheduleExpiry(std::int64_t id);
  void ArmExpiryTimer();
  void ExpireDue();
  void DropAnsweredDeadlines();
  void FailPendingCalls(CallStatus status);
  void ReplyLater(CallReply reply, CallOutcome outcome);

  // dial.cc (strand)
  asio::awaitable<Result<std::shared_ptr<Connection>>> Dial();
  void Adopt(std::shared_ptr<Connection> connection);

  // handshake.cc (strand)
  asio::awaitable<Status> ConnectTask(bool authorize);
  asio::awaitable<void> Configure();
  asio::awaitable<Status> Subscribe();
  asio::awaitable<Status> Authorize();
  asio::awaitable<Result<bool>> AuthorizeWorkerTask(std::string worker, std::string password);
  void ApplySubscription(const Subscription& subscription);

  // reader.cc (strand)
  asio::awaitable<void> ReadLoop(std::shared_ptr<Connection> connection);
  std::string ReadErrorText(const wire::ReadResult& read, const Connection& connection) const;
  void HandleLine(std::string_view line);
  void ConnectionEnded(const std::shared_ptr<Connection>& connection, const std::string& error);

  // notifications.cc (strand)
  void HandleNotification(const std::string& method, const wire::JSON& params);
  void HandleJobNotify(const wire::JSON& params);
  void HandleSetDifficulty(const wire::JSON& params);
  void HandleSetExtranonce(const wire::JSON& params);
  void HandleSetVersionMask(const wire::JSON& params);
  void HandleReconnectRequest(const wire::JSON& params);
  template <class Hook>
  Hook CopyHook(Hook ClientHooks::*member);
  void EmitJob(const JobParams& job);
  void EmitDisconnect(const Error& error);
  void EmitReconnect();

  // submit.cc (strand)
  struct SubmitTask {
    ClientCore* core;
    std::string params_json;
    CallReply reply;
    void operator()();
  };
  SubmitVerdict Verdict(const CallOutcome& outcome) const;

  // reconnect.cc (strand)
  asio::awaitable<void> ReconnectLoop();
  asio::awaitable<void> WaitWhileConnected();
  asio::awaitable<bool> Redial();
  std::chrono::milliseconds NextDelay(std::chrono::milliseconds delay);

  const std::string url_;
  const std::string worker_name_;
  const std::string password_;
  const ClientSettings settings_;
  const stratum::ComponentLog log_;        // "upstream"
  const stratum::ComponentLog proxy_log_;  // "proxy": shares and difficulty

  // Declared before every I/O object so that it is destroyed after them.
  asio::io_context io_;
  Strand strand_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;

  std::mutex lifecycle_mu_;
  bool stop_requested_ = false;  // guarded by lifecycle_mu_

  std::atomic<bool> connected_{false};
  std::atomic<bool> authorized_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint32_t> next_miner_prefix_{0};

  mutable std::mutex state_mu_;
  PoolState state_;  // guarded by state_mu_

  std::mutex hooks_mu_;
  ClientHooks hooks_;                   // guarded by hooks_mu_
  std::optional<JobParams> early_job_;  // guarded by hooks_mu_

  // Strand only.
  bool stopping_ = false;
  bool connect_busy_ = false;       // a Connect is running
  bool reconnect_started_ = false;  // the reconnect loop runs
  std::shared_ptr<Connection> current_;
  std::shared_ptr<Connection> dialing_;
  asio::ip::tcp::resolver resolver_;
  asio::steady_timer dial_timer_;
  asio::steady_timer lost_signal_;  // waited on while connected; cancelled when the connection ends
  asio::steady_timer backoff_timer_;
  std::optional<std::chrono::milliseconds> requested_wait_;  // from client.reconnect
  std::int64_t next_id_ = 0;
  std::unordered_map<std::int64_t, PendingCall> pending_;
  // Every call's deadline in the order sent (one time-out for all, so also in
  // the order due); one timer waits for the oldest.
  std::deque<Deadline> deadlines_;
  asio::steady_timer expiry_timer_;
  std::mt19937 random_;

  std::jthread io_thread_;  // last: started once everything above exists
  std::shared_future<void> io_done_;
};

}  // namespace orefold::upstream
