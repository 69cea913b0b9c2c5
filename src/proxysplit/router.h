// Router: the two-pool split. It connects pool "A" and pool "B", keeps one of
// them active (the local miners all work on the active pool's jobs), moves
// the miners between the pools at job boundaries so that pool A gets its
// configured share of the work, fails over to the other pool when the
// active one drops, and routes each share back to the pool whose job it is
// on, with that pool's own job id and under the worker authorised on that
// connection.
//
// Every job of both pools is folded into the joint extranonce layout
// (layout.h) and reported through OnJob with an id that names its pool
// ("A:1f"); the application registers all of them with the server and
// broadcasts those marked `broadcast`.
//
// Threads: the router owns one event thread (SerialWorker). The clients'
// job, difficulty, disconnect and reconnect reports are queued to it, so
// decisions and hooks run one at a time in the order the pools sent them;
// the hooks run on that thread, never under a lock. Every public method is
// safe from any thread; Start, Stop, Switch and SubmitShare block and must
// not be called from a router hook (Switch is the exception: from a hook it
// runs at once). Stop and the destructor end both pool connections.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "proxysplit/balancer.h"
#include "proxysplit/job_book.h"
#include "proxysplit/layout.h"
#include "proxysplit/serial_worker.h"
#include "proxysplit/split_job.h"
#include "stratum/component_log.h"
#include "upstream/client.h"
#include "util/error.h"

namespace orefold::proxysplit {

struct PoolAccount {
  std::string url;
  std::string worker;    // authorised on the connection; every share goes up under it
  std::string password;  // secret: never logged; empty becomes "x"
};

struct RouterConfig {
  PoolAccount pool_a{};
  PoolAccount pool_b{};
  int split_percent_a = 50;                    // pool A's share of the work, used as given (0..100)
  upstream::ClientSettings client_settings{};  // tests shorten the time-outs
};

// Optional callbacks, run on the router's event thread; an unset one drops
// the event.
struct RouterHooks {
  // Every job of either pool, folded; `broadcast` marks the active pool's.
  std::function<void(const SplitJob&)> OnJob;
  // The miners now work for `label` at that pool's `difficulty`: at Start,
  // after every switch and whenever the active pool's difficulty changes.
  // Comes before the job that moves the miners.
  std::function<void(const std::string& label, double difficulty)> OnActivePool;
};

// A share on a folded job, as the local server validated it.
struct SplitShare {
  std::string job_id;       // folded ("B:1f")
  std::string extranonce2;  // the pool's full extranonce2, or the miner's bytes (prefix first)
  std::string ntime;
  std::string nonce;
  std::string version_bits;  // empty when not rolled
};

struct PoolStatus {
  bool connected = false;
  bool authorized = false;
  bool healthy = false;
  double upstream_diff = 0;
  std::string nbits;             // of the pool's last job; empty before one
  std::uint64_t shares_fwd = 0;  // forwarded, whatever the verdict
};

struct RouterStatus {
  std::string active_pool;  // empty before Start
  int split_percent_a = 0;
  std::array<PoolStatus, 2> pools;                       // A, B
  std::uint64_t switch_count = 0;                        // automatic, failover and manual
  std::chrono::system_clock::time_point last_switch_at;  // the epoch when never switched
  double measured_percent_a = 50;  // pool A's share of the work since the last reset
};

class Router {
 public:
  // Use NewRouter.
  Router(RouterConfig config, std::shared_ptr<logger::Logger> log);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Set before Start to see every job.
  void SetHooks(RouterHooks hooks);

  // Connects A, then B (each with its worker), settles the joint layout and
  // makes `default_label` active ("A" unless it is exactly "B"). On failure
  // no connection stays open. Errors: "pool A connect: ...", "pool B
  // connect: ...", "split layout: ...", "split router already started".
  Status Start(std::string_view default_label);
  // Ends both connections and the event thread; promptly, idempotent.
  void Stop();

  // Valid after a successful Start: what the server offers the miners.
  SplitLayout Layout() const;
  std::string ActivePool() const;
  // The pool's client; none for an unknown label. Owned by the router.
  const upstream::Client* Client(std::string_view label) const;

  // Moves the miners to `label` now. A later job boundary may move them
  // back. Errors: "unknown pool %q", "cannot switch to pool %s: it is down",
  // "split router not running".
  Status Switch(std::string_view label);

  // Forwards the share to the pool whose job it is on. Not forwarded:
  // (false, "stale job") for a job no longer held, (false, "bad extranonce2:
  // ...") for one of the wrong size.
  upstream::SubmitVerdict SubmitShare(const SplitShare& share);
  // The same without blocking; `done` runs on the pool client's thread, or
  // at once on the caller's when the share is not forwarded. `pool` is the
  // pool that answered (0 = A, 1 = B), or -1 when none saw the share.
  void SubmitShareAsync(const SplitShare& share,
                        std::function<void(upstream::SubmitVerdict, int pool)> done);

  // The pool difficulty a share on `job_id` must meet; none when not held.
  std::optional<double> JobDifficulty(std::string_view job_id) const;

  RouterStatus GetStatus() const;

 private:
  struct Routed {
    int pool = 0;
    upstream::ShareSubmission submission;
  };

  // router.cc: lifecycle
  Status ConnectBoth();
  void WireClient(int pool);
  upstream::ClientHooks ClientHooksFor(int pool);
  void PostJob(int pool, upstream::JobParams job, bool early);
  std::array<PoolView, 2> Views() const;  // requires mu_

  // router_events.cc: on the event thread
  void HandleJob(int pool, const upstream::JobParams& job, const PoolConnectionState& state,
                 bool early);
  void HandleDifficulty(int pool, double difficulty);
  void HandleDisconnect(int pool, const Error& error);
  void HandleReconnect(int pool);
  Status SwitchNow(int pool);
  // Makes `pool` the active one, counting the switch when it is one; returns it.
  int SetActiveLocked(int pool);
  // Tells the application which pool is active now.
  void AnnounceSwitch(int to);
  void Broadcast(SplitJob job);
  void EmitJob(const SplitJob& job);
  void EmitActivePool(int pool, double difficulty);

  // router_submit.cc
  Result<Routed> Route(const SplitShare& share);

  const RouterConfig config_;
  const stratum::ComponentLog log_;  // "proxysplit"
  std::array<std::unique_ptr<upstream::Client>, 2> clients_;

  mutable std::mutex mu_;
  bool started_ = false;                             // guarded by mu_
  int active_ = 0;                                   // guarded by mu_
  std::array<bool, 2> healthy_{true, true};          // guarded by mu_
  std::array<std::optional<SplitJob>, 2> last_job_;  // guarded by mu_; the pool's current job
  SplitLayout layout_;                               // guarded by mu_
  WorkBalancer balancer_;                            // guarded by mu_
  JobBook book_;                                     // guarded by mu_

  std::mutex hooks_mu_;
  RouterHooks hooks_;  // guarded by hooks_mu_

  std::array<std::atomic<std::uint64_t>, 2> shares_fwd_{};
  std::uint64_t switch_count_ = 0;  // guarded by mu_
  std::int64_t last_switch_ns_ = 0;  // guarded by mu_; since the Unix epoch, 0 = never
  std::atomic<bool> stopped_{false};

  SerialWorker worker_;  // last: its thread may use everything above
};

std::unique_ptr<Router> NewRouter(RouterConfig config, std::shared_ptr<logger::Logger> log);

}  // namespace orefold::proxysplit
