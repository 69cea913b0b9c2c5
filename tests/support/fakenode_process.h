// FakeNodeProcess: runs tools/fakenode/fakenode.py as a child process on
// loopback for a test, reads its ports, offers its control calls, and ends it
// (SIGTERM, then SIGKILL after 5 s) when destroyed. The control calls use
// libcurl directly, not Orefold's node client, so they stay independent of the
// code under test. One object per test; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "util/error.h"

namespace orefold::testing {

struct FakeNodeOptions {
  std::string user = "user";
  std::string password = "pass";
  int txcount = 20;
  int rpc_port = 0;  // 0: pick a free port
  int zmq_port = 0;  // 0: pick a free port
  bool zmq = true;
  std::vector<std::string> extra_args = {};  // further fakenode flags, e.g. {"--bits", "1d00ffff"}
};

class FakeNodeProcess {
 public:
  // Starts fakenode and waits (up to 15 s) for its ports line.
  static Result<std::unique_ptr<FakeNodeProcess>> Start(FakeNodeOptions options = {});
  ~FakeNodeProcess() = default;
  FakeNodeProcess(const FakeNodeProcess&) = delete;
  FakeNodeProcess& operator=(const FakeNodeProcess&) = delete;

  int RPCPort() const { return rpc_port_; }
  int ZMQPort() const { return zmq_port_; }
  std::string ZMQEndpoint() const;  // "tcp://127.0.0.1:<zmq port>"
  const FakeNodeOptions& Options() const { return options_; }

  // A JSON-RPC call; returns the raw JSON of "result", or the error object's text.
  Result<std::string> Call(std::string_view method, std::string_view params_json = "[]") const;

  // Control calls of fakenode.
  Result<std::vector<std::string>> Generate(int count = 1) const;  // new block hashes
  Status AddTransactions(int count) const;
  // The next `count` requests fail: "close", "garbage", "truncate", "hang", "status:NNN".
  Status FailNext(int count, std::string_view mode) const;
  Status RestartZMQ(int down_ms) const;
  Result<std::string> BestBlockHash() const;

  // Ends the process now (SIGTERM, then SIGKILL); the destructor does it too.
  void Stop() { child_->Stop(); }

 private:
  FakeNodeProcess(FakeNodeOptions options, std::unique_ptr<ChildProcess> child)
      : options_(std::move(options)), child_(std::move(child)) {}

  FakeNodeOptions options_;
  std::unique_ptr<ChildProcess> child_;
  int rpc_port_ = 0;
  int zmq_port_ = 0;
};

}  // namespace orefold::testing
