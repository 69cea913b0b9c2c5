// What the server hands to a pool: a share on its way up and the pool's
// verdict; and, for pass-through proxy mode, one miner's own connection to
// the pool as the server sees it (the application implements it over the
// upstream pool client).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "stratum/job_params.h"
#include "util/error.h"

namespace orefold::stratum {

// A share on its way to the pool: the pool's job id and the extranonce2 the
// pool expects (the miner's prefix folded in).
struct ForwardedShare {
  std::string worker;  // the miner's; the pool connection sends its own authorised one
  std::string job_id;
  std::string extranonce2;
  std::string ntime;
  std::string nonce;
  std::string version_bits;  // empty without version rolling
};

struct ForwardVerdict {
  bool accepted = false;
  std::string reason;  // the pool's, when refused
  // The pool that answered: 0 (the only one, or A when splitting) or 1 (B);
  // kNoPool when the share was refused before any pool saw it.
  int pool = 0;
  static constexpr int kNoPool = -1;
};

// What a miner's own pool connection reports. Each runs on the connection's
// reading thread and must return quickly.
struct DedicatedUpstreamEvents {
  std::function<void(const JobParams&)> OnJob;
  std::function<void(double difficulty)> OnDifficulty;
  std::function<void(const std::string& error)> OnDisconnect;
  // After a redial or a new extranonce from the pool.
  std::function<void()> OnReconnect;
  // The pool changed the version bits it lets miners roll (8 hex digits).
  std::function<void(const std::string& mask)> OnVersionMask;
};

// A connection that carries one miner's work only: the miner gets the pool's
// extranonce1 and the whole extranonce2. All methods are safe from any
// thread; Authorize and Stop block, so the server calls them off its I/O
// threads.
class DedicatedUpstream {
 public:
  virtual ~DedicatedUpstream() = default;

  virtual std::string Extranonce1() const = 0;
  virtual int Extranonce2Size() const = 0;
  virtual bool VersionRolling() const = 0;
  virtual std::string VersionMask() const = 0;  // 8 hex digits, empty when none
  virtual double Difficulty() const = 0;        // 0 until the pool sets one

  // Authorises the miner's worker on this connection; shares then go up under
  // the name last authorised. False without error is the pool's refusal.
  virtual Result<bool> Authorize(const std::string& worker, const std::string& password) = 0;
  virtual void SetEvents(DedicatedUpstreamEvents events) = 0;
  // The job that came before SetEvents, once.
  virtual std::optional<JobParams> DrainEarlyJob() = 0;
  // `done` runs once with the pool's verdict, on any thread.
  virtual void SubmitShare(const ForwardedShare& share,
                           std::function<void(ForwardVerdict)> done) = 0;
  // Closes the connection for good; returns within about a second.
  virtual void Stop() = 0;
};

}  // namespace orefold::stratum
