// Session: one miner connection. A reader coroutine takes request lines off
// the socket (line-size limit, message rate limit, authorisation deadline,
// idle end, idle difficulty adjustment) and handles them strictly one after
// another; a writer coroutine drains the session's write queue. Both run on
// the session's own strand and share this object through shared_from_this().
// The reader's way out, whatever it is, closes the socket and removes the
// session from the server exactly once.
//
// Thread safety: Send, Close, IsAuthorized, ID, WorkerName, CurrentDifficulty
// and ToMinerInfo may be called from any thread. Everything else runs on the
// strand. diff_mu_ guards the difficulty, the counters and the texts other
// threads read; the strand writes them under it and may read them without it.
// Lock order: the server's sessions lock, then diff_mu_, then the write path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "stratum/dedicated_upstream.h"
#include "stratum/job_manager.h"
#include "stratum/miner_info.h"
#include "stratum/msg_limiter.h"
#include "stratum/proxy_stats.h"
#include "stratum/share_validator.h"
#include "stratum/spam_guard.h"
#include "stratum/vardiff.h"
#include "stratum/wait_group.h"
#include "wire/line_reader.h"
#include "wire/line_writer.h"
#include "wire/message.h"
#include "wire/net.h"

namespace orefold::stratum {

namespace asio = boost::asio;

class ServerCore;
struct FoundBlock;

struct SessionIdentity {
  std::string id;              // "s_" + 8 hex digits
  std::string extranonce1;     // hex
  std::string pool_prefix;     // shared proxy mode: this miner's slice of the pool's extranonce2
  std::string remote_ip;       // host without port or brackets
  std::string remote_address;  // host:port, IPv6 hosts in brackets
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `socket` must be bound to a strand of its own. `server` outlives the
  // session (the server waits for every session before it goes away).
  Session(ServerCore& server, wire::tcp::socket socket, SessionIdentity identity);

  // Spawns the reader and writer coroutines.
  void Start();
  // Queues one complete line; never blocks.
  void Send(wire::SharedLine line);
  void Send(std::string line);
  // Closes the connection; the reader then ends the session.
  void Close();

  const std::string& ID() const { return identity_.id; }
  const std::string& RemoteIP() const { return identity_.remote_ip; }
  bool IsAuthorized() const { return authorized_.load(); }
  // True when the session's strand runs on `io`.
  bool RunsOn(const asio::execution_context& io);
  std::string WorkerName() const;
  double CurrentDifficulty() const;
  MinerInfo ToMinerInfo() const;
  const std::string& PoolPrefix() const { return identity_.pool_prefix; }
  // Proxy modes: the pool's difficulty becomes the miner's (from any thread).
  void SetProxyDifficulty(double difficulty);
  // Adds this miner's difficulty and counters under its worker name.
  void AddDiagnostics(ProxyDiagnostics& diagnostics) const;

 private:
  // session.cc: lifecycle and the reading loop.
  asio::awaitable<void> Run(std::shared_ptr<Session> self);
  asio::awaitable<void> RunWriter(std::shared_ptr<Session> self);
  asio::awaitable<void> ReadLoop();
  bool OnReadTimeout();
  bool PassesLineLimits(const config::StratumConfig& settings, std::size_t length);
  void CloseNow();
  asio::awaitable<void> HandleRequest(const wire::Request& request);
  void Respond(const wire::RequestID& id, const wire::JSON& result);
  void RespondError(const wire::RequestID& id, const wire::StratumError& error,
                    const wire::JSON& result = false);
  void SendSetDifficulty(double difficulty);
  void SendCurrentJob();
  void IdleRetarget();
  // Requires diff_mu_: records oldDiff and the job of the change, sets the
  // difficulty and queues mining.set_difficulty.
  void ApplyDifficultyChangeLocked(double difficulty);
  void ReportDifficultyChange(double difficulty);
  double ClampToVardiffBounds(double difficulty) const;

  // session_handlers.cc: subscribe, authorize, configure, suggest_difficulty.
  asio::awaitable<void> HandleSubscribe(const wire::Request& request);
  asio::awaitable<void> HandleAuthorize(const wire::Request& request);
  void CompleteAuthorize(const wire::RequestID& id, const std::string& worker);
  void RestoreWorkerDifficulty(const std::string& worker);
  void WarnPayoutMismatch(const std::string& worker);
  void HandleConfigure(const wire::Request& request);
  // None when the pool offers no version rolling.
  std::optional<std::uint32_t> GrantVersionRolling(const wire::JSON& extension_params);
  void TakeUpstreamDifficulty();
  void ApplyUserAgentStartDifficulty();
  bool ConfigureMinimumDifficulty(const wire::JSON& extension_params);
  void HandleSuggestDifficulty(const wire::Request& request);

  // session_dedicated.cc: pass-through proxy mode, the miner's own pool connection.
  // False when the pool could not be reached (the miner was answered).
  asio::awaitable<bool> OpenDedicatedUpstream(const wire::RequestID& id);
  void AttachDedicated(std::shared_ptr<DedicatedUpstream> upstream);
  void NarrowVersionMaskToPool(const DedicatedUpstream& upstream);
  asio::awaitable<void> AuthorizeOnDedicated(const wire::RequestID& id, const std::string& worker,
                                             const std::string& password);
  void CompleteDedicatedAuthorize(const wire::RequestID& id, const std::string& worker);
  void OnDedicatedJob(const JobParams& params);
  void OnDedicatedDisconnect(const std::string& error);
  void OnDedicatedReconnect();
  void OnPoolVersionMask(const std::string& mask);
  void SendVersionMask();
  std::shared_ptr<DedicatedUpstream> Dedicated() const;
  void StopDedicated();

  // session_submit.cc: mining.submit.
  asio::awaitable<void> HandleSubmit(const wire::Request& request);
  ShareSubmission ReadSubmission(const wire::Params& params) const;
  int AnnouncedExtranonce2Size() const;
  void NormaliseExtranonce2(std::string& extranonce2) const;
  bool RejectNTimeDrift(const wire::RequestID& id, const ShareSubmission& share);
  void RecordShareOutcome(bool valid);
  void OnValidationFailed(const wire::RequestID& id, const ShareSubmission& share,
                          const wire::StratumError& error);
  double CreditShare(const ShareSubmission& share, const ShareResult& result,
                     std::optional<double>& changed_to);
  double ApplicableDifficultyLocked(const std::string& job_id) const;
  asio::awaitable<void> SubmitBlockCandidate(const ShareResult& result);
  void ReportProxyBlock(const ShareResult& result);
  // The block's hook record without the verdict.
  FoundBlock DescribeBlock(const ShareResult& result) const;

  // session_forward.cc: proxy modes, the share's way to the pool.
  void ForwardShare(const ShareSubmission& share, const ShareResult& result,
                    std::chrono::steady_clock::time_point started);

  // Declared first so it is released last, after every other member is gone.
  WaitGroup::Token running_;
  ServerCore& server_;
  SessionIdentity identity_;  // extranonce1 changes on the strand at a pass-through subscribe
  const util::WallTime connected_at_;
  wire::tcp::socket socket_;
  wire::LineReader reader_;
  wire::LineWriter writer_;
  std::atomic<bool> authorized_{false};
  bool closed_ = false;

  // Strand only.
  bool subscribed_ = false;
  std::uint32_t version_mask_ = 0;               // 0 when version rolling was not granted
  std::optional<std::uint32_t> requested_mask_;  // the miner's at mining.configure
  // Pass-through: the jobs of the miner's own pool connection, apart from
  // every other miner's (pools' job ids may repeat); set once at subscribe.
  std::unique_ptr<JobManager> dedicated_jobs_;
  int dedicated_en2_size_ = 0;
  util::MonoTime last_activity_;
  util::MonoTime auth_deadline_;
  VardiffState vardiff_;
  MessageLimiter limiter_;
  SpamGuard spam_guard_;

  mutable std::mutex diff_mu_;
  double current_diff_;                           // guarded by diff_mu_
  double old_diff_ = 0;                           // guarded by diff_mu_
  std::string diff_change_job_id_;                // guarded by diff_mu_
  double suggested_diff_ = 0;                     // guarded by diff_mu_
  std::uint64_t shares_accepted_ = 0;             // guarded by diff_mu_
  std::uint64_t shares_rejected_ = 0;             // guarded by diff_mu_
  std::uint64_t shares_duped_ = 0;                // guarded by diff_mu_
  std::uint64_t shares_stale_ = 0;                // guarded by diff_mu_
  double best_difficulty_ = 0;                    // guarded by diff_mu_
  std::string worker_name_;                       // guarded by diff_mu_ (written by the strand)
  std::string user_agent_;                        // guarded by diff_mu_ (written by the strand)
  std::shared_ptr<DedicatedUpstream> dedicated_;  // guarded by diff_mu_ (written by the strand)
  JobPtr dedicated_job_;                          // guarded by diff_mu_: its newest job
};

}  // namespace orefold::stratum
