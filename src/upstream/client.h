// Client: Orefold as a Stratum v1 miner towards one upstream pool. It dials
// the pool, negotiates version rolling, subscribes and authorises, turns the
// pool's jobs and difficulty into callbacks, forwards shares with
// mining.submit, hands out per-miner extranonce prefixes, and redials on its
// own (with growing back-off) whenever the connection drops.
//
// Network work runs on the client's own I/O thread, one strand per client;
// nothing there blocks. Connect, ConnectNoAuth, SubmitShare and
// AuthorizeWorker block the calling thread until the pool answers, the
// request times out, the connection drops or Stop is called; they must not
// be called from a hook (they fail at once if they are). Every other public
// method may be called from any thread at any time. Hooks run on the I/O
// thread and should return quickly: a slow hook delays the pool's next line.
//
// Lifetime: Stop ends everything promptly and answers every waiting call
// ("client stopped"); the destructor stops. A stopped client is not
// restarted. Neither Stop nor the destructor may run inside a hook.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "upstream/job_params.h"
#include "util/error.h"

namespace orefold::upstream {

class ClientCore;

// Timing and limits; the defaults are the production values, tests shorten them.
struct ClientSettings {
  std::chrono::milliseconds dial_timeout{15000};
  std::chrono::milliseconds request_timeout{10000};  // each request's answer
  std::chrono::milliseconds write_timeout{10000};    // one write to the pool's socket
  std::chrono::milliseconds silence_timeout{300000};  // the pool must send something this often
  std::chrono::milliseconds reconnect_delay{1000};   // first wait after a drop
  std::chrono::milliseconds max_reconnect_delay{30000};  // back-off cap, also for client.reconnect's wait
  std::chrono::milliseconds reconnect_jitter{1000};  // random 0..jitter added to each grown delay
  std::chrono::seconds keepalive_period{45};
  std::size_t max_line_bytes = 256 * 1024;  // a longer line from the pool ends the connection
};

// Optional callbacks; an unset one drops the event. They may be set or
// replaced at any time; OnJob, OnDifficulty and OnDisconnect run on the I/O
// thread as the pool's lines are read, OnReconnect after a redial's handshake
// (and after the pool changed the extranonce with mining.set_extranonce).
struct ClientHooks {
  std::function<void(const JobParams&)> OnJob;
  std::function<void(double difficulty)> OnDifficulty;
  std::function<void(const Error&)> OnDisconnect;
  std::function<void()> OnReconnect;
  // The pool changed the version bits miners may roll (mining.set_version_mask
  // after version rolling was granted); 8 hex digits.
  std::function<void(const std::string& mask)> OnVersionMask;
};

struct SubmitVerdict {
  bool accepted = false;
  // Empty when accepted; otherwise "upstream disconnected", "submit error: ..."
  // or the pool's answer as raw JSON text.
  std::string reason;
};

struct ShareSubmission {
  std::string worker;
  std::string job_id;
  std::string extranonce2;
  std::string ntime;
  std::string nonce;
  std::string version_bits;  // sent as a sixth param only when not empty
};

class Client {
 public:
  // Use NewClient.
  Client(std::string url, std::string worker_name, std::string password,
         std::shared_ptr<logger::Logger> log, ClientSettings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Dial, version-rolling negotiation, subscribe, authorize; then the
  // reconnect loop keeps the connection up. Errors: "dial <url>: ...",
  // "subscribe: ...", "authorize: ...", "client stopped", "already connected".
  Status Connect();
  // The same without the client's own authorize (each miner's worker is
  // authorised with AuthorizeWorker instead).
  Status ConnectNoAuth();
  // Idempotent; returns well within a second whatever the client is doing.
  void Stop();

  void SetHooks(ClientHooks hooks);
  // The job that arrived while no OnJob hook was set, once.
  std::optional<JobParams> DrainEarlyJob();

  bool IsConnected() const;
  bool IsAuthorized() const;
  std::string URL() const;
  std::string WorkerName() const;
  std::string Extranonce1() const;
  int Extranonce2Size() const;
  int LocalEN2Size() const;
  int PrefixBytes() const;
  bool VersionRolling() const;
  std::string VersionMask() const;  // 8 hex digits, empty when none
  double UpstreamDifficulty() const;  // 0 until the pool sets one
  std::string LastNBits() const;

  // The whole pool extranonce2 goes to one miner (a dedicated connection).
  // A redial's subscribe computes the prefix again; apply it again then.
  void SetPerMinerMode();
  // The next per-miner prefix ("0001", "0002", ...; empty without prefix)
  // and the extranonce2 size left to the miner.
  std::pair<std::string, int> AssignMinerPrefix();

  SubmitVerdict SubmitShare(const ShareSubmission& share);
  // Like SubmitShare without blocking: `done` runs once, on the I/O thread
  // or, when the client is not connected, at once on the caller's thread.
  void SubmitShareAsync(const ShareSubmission& share, std::function<void(SubmitVerdict)> done);
  // A miner's worker authorised on this connection. False without error is a
  // refusal. Errors: "upstream not connected", "authorize <worker>: ...",
  // "upstream disconnected during auth", "authorization rejected: ...",
  // "parse auth response: ...".
  Result<bool> AuthorizeWorker(const std::string& worker, const std::string& password);

 private:
  std::unique_ptr<ClientCore> core_;
};

// The pool URL is normalised (NormalizeURL); an empty password becomes "x".
std::unique_ptr<Client> NewClient(std::string_view pool_url, std::string worker_name,
                                  std::string password, std::shared_ptr<logger::Logger> log,
                                  ClientSettings settings = {});

}  // namespace orefold::upstream
