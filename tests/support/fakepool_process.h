// FakePoolProcess: runs tools/fakepool/fakepool.py (a Stratum v1 pool that
// checks every share) as a child process on loopback for a test, reads its
// ports, sends control commands and ends it (SIGTERM, then SIGKILL after 5 s)
// when destroyed. The control commands are plain sockets and JSON, not
// Orefold's Stratum code, so they stay independent of the code under test.
// Control() and the accessors may be called from any thread; Stop() and the
// destructor only by the owner.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "util/error.h"

namespace orefold::testing {

struct FakePoolOptions {
  std::string extranonce1 = "";     // hex of the first connection's extranonce1; empty: 4 random bytes
  int extranonce2_size = 8;         // 0 to 32
  double difficulty = 1;            // share difficulty; 0 or less accepts every hash
  bool version_rolling = true;      // false: mining.configure refuses version rolling
  std::string version_mask = "1fffe000";
  std::vector<std::string> workers = {};  // accepted workers; empty: every worker
  int txcount = 3;                  // made-up transactions per job
  int port = 0;                     // 0: pick a free port
  std::vector<std::string> extra_args = {};  // further fakepool flags
};

class FakePoolProcess {
 public:
  // Starts fakepool and waits (up to 15 s) for its ports line.
  static Result<std::unique_ptr<FakePoolProcess>> Start(FakePoolOptions options = {});
  ~FakePoolProcess() = default;
  FakePoolProcess(const FakePoolProcess&) = delete;
  FakePoolProcess& operator=(const FakePoolProcess&) = delete;

  int Port() const { return port_; }
  int ControlPort() const { return control_port_; }
  std::string Address() const;  // "127.0.0.1:<port>", a pool URL for the client

  // Sends one control command, e.g. {{"cmd", "notify"}, {"clean", true}}, and
  // returns the reply; a reply with "ok" false becomes an error with its text.
  Result<nlohmann::json> Control(const nlohmann::json& command) const;
  Result<nlohmann::json> Stats() const;  // Control({"cmd": "stats"})
  Result<std::string> Notify(bool clean = true) const;  // the new job id

  // Ends the process now; the destructor does it too.
  void Stop() { child_->Stop(); }

 private:
  explicit FakePoolProcess(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}

  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  int control_port_ = 0;
};

}  // namespace orefold::testing
