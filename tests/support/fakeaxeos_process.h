// FakeAxeosProcess: runs tools/fakeaxeos/fakeaxeos.py (simulated mining
// devices, each on its own loopback address 127.0.0.2 and up, all on one port)
// as a child process for a test, and reads back what the devices were asked
// (requests, the most handled at once, every PATCH) from its record file.
// Ends the process (SIGTERM, then SIGKILL after 5 s) when destroyed. One owner;
// Record() may be called from any thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace orefold::testing {

struct FakeDevice {
  std::string ip;  // 127.x.y.z
  std::string fault =
      "none";  // none, no_model, wrong_types, patch_404, not_found, slow, endless, huge
  nlohmann::json info = nlohmann::json::object();  // system information overrides; null drops a key
};

struct FakeAxeosOptions {
  std::vector<FakeDevice> devices = {};
  int count = 0;  // further plain devices from `first` up
  std::string first = "127.0.0.2";
  double slow_seconds = 5;   // the slow fault's delay
  int huge_bytes = 4 << 20;  // the huge fault's body size
};

class FakeAxeosProcess {
 public:
  // Starts fakeaxeos and waits (up to 15 s) for its ready line.
  static Result<std::unique_ptr<FakeAxeosProcess>> Start(const FakeAxeosOptions& options);
  FakeAxeosProcess(const FakeAxeosProcess&) = delete;
  FakeAxeosProcess& operator=(const FakeAxeosProcess&) = delete;

  int Port() const { return port_; }

  // {"requests": N, "inFlight": N, "inFlightPeak": N, "patches": [{"ip", "path",
  // "contentType", "body"}, ...]}.
  Result<nlohmann::json> Record() const;

 private:
  explicit FakeAxeosProcess(std::unique_ptr<TempDir> dir) : dir_(std::move(dir)) {}

  std::unique_ptr<TempDir> dir_;  // holds the record file; outlives the child
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
};

}  // namespace orefold::testing
