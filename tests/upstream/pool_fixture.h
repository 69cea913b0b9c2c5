// PoolFixture: a fakepool process, a client with short time-outs aimed at it,
// the client's log, and a recorder of everything the hooks report.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "support/fakepool_process.h"
#include "support/temp_dir.h"
#include "upstream/client.h"

namespace orefold::upstream {

using namespace std::chrono_literals;

// What the hooks saw; safe from any thread.
class HookRecorder {
 public:
  ClientHooks Hooks();

  std::vector<JobParams> Jobs() const;
  std::vector<double> Difficulties() const;
  std::vector<std::string> Disconnects() const;
  int Reconnects() const;
  std::vector<std::string> VersionMasks() const;

  // Waits until `ready` holds for what was recorded; false after `timeout`.
  bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 5s) const;

 private:
  void Record(const std::function<void()>& change);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<JobParams> jobs_;
  std::vector<double> difficulties_;
  std::vector<std::string> disconnects_;
  int reconnects_ = 0;
  std::vector<std::string> version_masks_;
};

// Short time-outs and back-off so that tests do not sleep for long.
ClientSettings FastSettings();

// Polls `ready` every 10 ms; false after `timeout`.
bool Eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 5s);

class PoolFixture : public ::testing::Test {
 protected:
  // Starts fakepool with `options` and builds (does not connect) the client.
  void StartPool(testing::FakePoolOptions options = {}, ClientSettings settings = FastSettings(),
                 std::string worker = "rig1");
  // Starts the pool, connects with hooks wired and waits for the first job.
  void StartConnected(testing::FakePoolOptions options = {},
                      ClientSettings settings = FastSettings());

  nlohmann::json Control(const nlohmann::json& command) const;
  // A share the pool accepts at difficulty 0 on `job`, with a full-size extranonce2.
  ShareSubmission ShareOn(const JobParams& job, int counter = 0) const;
  JobParams LastJob() const;
  // The number of client log lines that contain (or are) `text`.
  int LogLines(const std::string& text, bool exact = false) const;
  bool WaitForLog(const std::string& text, int count = 1, std::chrono::milliseconds timeout = 5s) const;

  // The client is declared last so that it stops before what its hooks use goes away.
  testing::TempDir dir_;
  std::shared_ptr<logger::Logger> log_;
  std::unique_ptr<testing::FakePoolProcess> pool_;
  HookRecorder hooks_;
  std::unique_ptr<Client> client_;
};

}  // namespace orefold::upstream
