// Server: the miner-facing Stratum v1 TCP server. It listens on one port,
// admits connections past the ban list and the connection limits, gives each
// one a session with its own id and extranonce1, keeps the table of live
// sessions and the current job, broadcasts new jobs to every authorised miner
// and reports what happens through the hooks. It owns the job manager, the
// share validator, the difficulty policy and the ban list.
//
// Network work runs on the server's own I/O threads (the number of cores, at
// least 2); each session is a coroutine on its own strand, and every hook runs
// on the strand of the session concerned, so a slow hook slows only that
// miner. Blocking node calls (block submission) run on a separate small pool.
//
// Thread safety: all public methods may be called from any thread, except
// SetHooks (before Start only) and Stop/destruction, which must not be called
// from a hook (they wait for every session to end). A server runs once: after
// Stop it is dropped and a new one is built.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chain/block_template.h"
#include "config/config.h"
#include "config/settings.h"
#include "logger/logger.h"
#include "metrics/histogram.h"
#include "node/node_rpc.h"
#include "stratum/dedicated_upstream.h"
#include "stratum/job.h"
#include "stratum/job_manager.h"
#include "stratum/job_params.h"
#include "stratum/miner_info.h"
#include "stratum/proxy_layout.h"
#include "stratum/proxy_stats.h"
#include "util/clock.h"
#include "util/error.h"

namespace orefold::stratum {

class ServerCore;

// Where the server reads its settings. Both functions are called on every use
// (per line, per share, per connection) so that changes the application makes
// at run time apply at once; they must be cheap and safe from any thread.
struct ServerSettings {
  std::function<config::StratumConfig()> stratum;
  std::function<config::VardiffConfig()> vardiff;

  // Reads the live sections of `config` under its lock.
  static ServerSettings FromConfig(std::shared_ptr<const config::Config> config);
  // Fixed values, for tools and tests.
  static ServerSettings Fixed(config::StratumConfig stratum, config::VardiffConfig vardiff);
};

// One share that passed validation, as OnShareAccepted reports it.
struct AcceptedShare {
  std::string session_id;
  double credited_difficulty = 0;  // 0 when below the difficulty that applies to it
  double share_difficulty = 0;
  std::string nonce;       // as the miner sent it
  std::string header_hex;  // 160 hex
  std::string hash_hex;    // 64 hex, display order
};

// One job of either pool of the two-pool split, folded by the split router:
// `job` holds the pool's fields with the folded coinbase halves.
struct SplitJobParams {
  std::string id;           // the pool's label, ":" and its job id ("A:1f")
  std::string source_pool;  // "A" or "B"
  JobParams job;
  int pool_en2_size = 0;       // the pool's own extranonce2 size
  double pool_difficulty = 0;  // in force when the job came
};

struct AuthorizeVerdict {
  bool allowed = true;
  std::string reason;  // refusals: sent to the miner (a standard text when empty)
};

// A share that met the network target, and what became of it.
struct FoundBlock {
  std::string hash;             // display hex
  std::int64_t height = 0;      // of the share's job; 0 when the job came from a pool
  bool accepted = false;        // the node took it (solo); a proxy's candidate went to the pool
  std::string reject_reason{};  // the node's answer, or why it was never submitted
  std::int64_t reward = 0;      // the job's coinbase value; 0 when the job came from a pool
  std::string session_id{};
  std::string worker{};
};

// Optional callbacks, set before Start; an unset hook drops the event. Unless
// noted they run synchronously on the strand of the session concerned.
struct ServerHooks {
  // After a successful mining.authorize, once "true" was sent.
  std::function<void(const MinerInfo&)> OnMinerConnected;
  // When an authorised session ends, after it left the table.
  std::function<void(const std::string& session_id)> OnMinerDisconnected;
  // For every share that passes validation, after "true" was sent.
  std::function<void(const AcceptedShare&)> OnShareAccepted;
  // For a share that fails validation other than stale or duplicate.
  std::function<void(const std::string& session_id, const std::string& message)> OnShareRejected;
  // When a share meets the network target: after the node was asked (solo).
  std::function<void(const FoundBlock&)> OnBlockFound;
  // At authorize while the session still has the start difficulty; a result
  // above 0 becomes the session difficulty (clamped to the vardiff bounds).
  std::function<double(const std::string& worker_name)> LookupWorkerDiff;
  // After every difficulty change of a session with a worker name, and when
  // such an authorised session ends (with its last difficulty). Runs after the
  // session's difficulty lock was released.
  std::function<void(const std::string& worker_name, double difficulty)> OnDiffChanged;
  // At mining.authorize; a refusal is answered with code 24. Not set by the
  // application today.
  std::function<AuthorizeVerdict(const std::string& worker_name, const std::string& password)>
      OnMinerAuthorize;
  // Proxy modes: a share that meets the pool's difficulty. `done` must be
  // called once with the pool's verdict, from any thread, even after the
  // server has stopped; the miner already has its answer.
  std::function<void(const ForwardedShare&, std::function<void(ForwardVerdict)> done)>
      OnShareForward;

  // Pass-through proxy mode. At mining.subscribe: opens the miner's own pool
  // connection (refusals are answered with code 20). Blocking; runs on the
  // server's worker pool, the session waiting.
  std::function<Result<std::shared_ptr<DedicatedUpstream>>(const std::string& remote_address)>
      OnMinerSubscribe;
  // At mining.authorize of a session with its own pool connection: authorises
  // the miner there (false or an error is answered with code 24). Blocking;
  // worker pool.
  std::function<Result<bool>(DedicatedUpstream& upstream, const std::string& worker_name,
                             const std::string& password)>
      OnMinerAuthorizeUpstream;
  // After a miner's own pool connection delivered a job and it went to the
  // miner; on that connection's reading thread.
  std::function<void(const std::string& nbits, const std::string& coinbase1, bool clean_jobs)>
      OnUpstreamJobInfo;
};

struct ServerOptions {
  ServerSettings settings;
  config::MiningConfig mining;          // coin, payout address and coinbase tag of solo jobs
  std::shared_ptr<node::NodeRPC> node;  // block submission; null in the proxy modes
  std::shared_ptr<logger::Logger> log;  // null: no logging
  const util::Clock* clock = nullptr;   // null: the real clock; must outlive the server
  std::string listen_host = "0.0.0.0";  // tests bind 127.0.0.1
  int io_threads = 0;                   // 0: the number of cores, at least 2
  // How long one line may take to reach the miner's socket; a slower miner is
  // disconnected so that it cannot hold up its queue. Tests shorten it.
  std::chrono::milliseconds write_deadline{10000};
  // Receives the duration of every share check; null: not measured. Outlives
  // the server when the caller keeps it (the application keeps one for all runs).
  std::shared_ptr<metrics::LatencyHistogram> share_check_times{};
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();  // stops the server when it is running
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Precondition: not started yet.
  void SetHooks(ServerHooks hooks);

  // Listens on listen_host and the configured port (0 picks a free one) and
  // starts accepting. Error: "listen on <host:port>: <step>: <system text>".
  Status Start();
  // Sends client.reconnect to authorised miners, waits 200 ms, closes every
  // connection and waits until all sessions have ended. Idempotent.
  void Stop();
  bool IsRunning() const;
  // Whole seconds since Start while running, else 0.
  std::int64_t UptimeSeconds() const;
  // The port actually bound (useful with port 0); 0 before Start.
  std::uint16_t ListenPort() const;

  // Live sessions, authorised or not.
  std::size_t SessionCount() const;
  // One record per authorised session, in no particular order.
  std::vector<MinerInfo> GetSessions() const;
  // Session id to current difficulty, per authorised session (cheaper than
  // GetSessions when only the difficulty is wanted).
  std::unordered_map<std::string, double> SessionDifficulties() const;

  // A new chain tip: builds a job and broadcasts it with clean jobs true.
  // Failures are logged ("create job failed: ...") and the old job stays.
  void NewBlockTemplate(chain::BlockTemplate block_template);
  // The same tip with fresh transactions: clean jobs false ("refresh job failed: ...").
  void RefreshBlockTemplate(chain::BlockTemplate block_template);
  // Makes `job` current and queues mining.notify to every authorised session.
  // Never blocks on a socket.
  void BroadcastJob(JobPtr job, bool clean);
  JobPtr CurrentJob() const;
  JobPtr GetJob(std::string_view job_id) const;
  // Jobs created afterwards pay `address`.
  void UpdatePayoutAddress(std::string address);

  // Shared proxy mode (one pool connection for every miner); before Start.
  // Turns off the duplicate check and vardiff: the pool judges the shares.
  void SetProxyMode(ProxyLayout layout);
  // Pass-through proxy mode; before Start. Each miner gets its own pool
  // connection at mining.subscribe (the OnMinerSubscribe hook) and that
  // pool's extranonce1, jobs and difficulty; `version_mask` 0 means 1fffe000.
  void SetPerMinerMode(std::uint32_t version_mask);
  bool IsProxyMode() const;
  // The pool reconnected: new layout, and every miner is asked to reconnect
  // (client.reconnect, then its connection is closed 200 ms later).
  void UpdateProxyState(ProxyLayout layout);
  // The pool's difficulty, relayed to every authorised miner when it changes;
  // 0 or less is ignored.
  void SetUpstreamDifficulty(double difficulty);
  double UpstreamDifficulty() const;
  // Registers the pool's job (with the difficulty now in force) and
  // broadcasts it with the pool's clean flag.
  void BroadcastUpstreamJob(const JobParams& params);
  double AvgUpstreamLatencyMs() const;
  // One pool's average answer time in split mode: 0 = A, 1 = B.
  double PoolLatencyMs(int pool) const;
  ProxyDiagnostics GetProxyDiagnostics() const;

  // Two-pool split mode; before Start. A miner's extranonce1 is its prefix
  // alone: each pool's own extranonce1 is folded into its jobs' coinbase.
  void SetProxySplitMode(int prefix_bytes, int extranonce2_size, std::uint32_t version_mask);
  // Registers a job of either pool (shares on it stay valid while it is
  // held); `broadcast` also makes it current and sends it to every miner.
  JobPtr RegisterAndMaybeBroadcastSplitJob(const SplitJobParams& params, bool broadcast);
  void SetActivePoolLabel(std::string label);
  std::string ActivePoolLabel() const;

  // Bans `ip` for the configured banDurationMinutes; does nothing when that is 0 or below.
  void BanIP(const std::string& ip, std::string_view reason);

  JobManager& Jobs();

 private:
  std::unique_ptr<ServerCore> core_;
};

}  // namespace orefold::stratum
