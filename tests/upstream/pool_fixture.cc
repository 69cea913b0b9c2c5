/*
 * Shared test support for the upstream client tests, which run against a fakepool process.
 * HookRecorder gathers the client's callbacks under one mutex and wakes anyone waiting in WaitFor.
 * PoolFixture builds a debug logger in a temporary directory, starts the pool and creates a client
 * aimed at it. StartConnected additionally sets the hooks, connects and waits for the first job.
 * StartPool must run before Control, ShareOn or LogLines, because it sets log_, pool_ and client_.
 */
#include "upstream/pool_fixture.h"

#include <fmt/format.h>

#include <thread>

namespace orefold::upstream {

// Every callback captures this and records its value through Record, so the recorder must outlive
// any client that holds these hooks.
ClientHooks HookRecorder::Hooks() {
  ClientHooks hooks;
  hooks.OnJob = [this](const JobParams& job) { Record([&] { jobs_.push_back(job); }); };
  hooks.OnDifficulty = [this](double d) { Record([&] { difficulties_.push_back(d); }); };
  hooks.OnDisconnect = [this](const Error& e) {
    Record([&] { disconnects_.push_back(e.Message()); });
  };
  hooks.OnReconnect = [this] { Record([&] { ++reconnects_; }); };
  hooks.OnVersionMask = [this](const std::string& mask) {
    Record([&] { version_masks_.push_back(mask); });
  };
  return hooks;
}

std::vector<std::string> HookRecorder::VersionMasks() const {
  std::lock_guard lock(mu_);
  return version_masks_;
}

// After each change, all waiters are woken so that WaitFor evaluates its condition again.
void HookRecorder::Record(const std::function<void()>& change) {
  std::lock_guard lock(mu_);
  change();
  changed_.notify_all();
}

std::vector<JobParams> HookRecorder::Jobs() const {
  std::lock_guard lock(mu_);
  return jobs_;
}

std::vector<double> HookRecorder::Difficulties() const {
  std::lock_guard lock(mu_);
  return difficulties_;
}

std::vector<std::string> HookRecorder::Disconnects() const {
  std::lock_guard lock(mu_);
  return disconnects_;
}

int HookRecorder::Reconnects() const {
  std::lock_guard lock(mu_);
  return reconnects_;
}

// The lock is released while ready runs, because ready normally calls getters such as Jobs() that
// take mu_ themselves. The result is false if ready is still false when the timeout ends.
bool HookRecorder::WaitFor(const std::function<bool()>& ready,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] {
    lock.unlock();
    const bool done = ready();
    lock.lock();
    return done;
  });
}

// Short timeouts and reconnect delays let the disconnect and redial tests finish quickly.
// max_line_bytes caps how much of an unterminated line is held.
ClientSettings FastSettings() {
  ClientSettings settings;
  settings.dial_timeout = 2s;
  settings.request_timeout = 2s;
  settings.write_timeout = 2s;
  settings.silence_timeout = 30s;
  settings.reconnect_delay = 50ms;
  settings.max_reconnect_delay = 400ms;
  settings.reconnect_jitter = 20ms;
  settings.max_line_bytes = 16 * 1024;
  return settings;
}

// Polls every 10 ms, and ready is checked at least once even with a zero timeout.
bool Eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void PoolFixture::StartPool(testing::FakePoolOptions options, ClientSettings settings,
                            std::string worker) {
  auto log = logger::Logger::New(dir_.Path(), "debug");
  ASSERT_TRUE(log) << log.error().Message();
  log_ = *log;
  auto pool = testing::FakePoolProcess::Start(std::move(options));
  ASSERT_TRUE(pool) << pool.error().Message();
  pool_ = std::move(*pool);
  // The scheme and trailing slash are written out so the client's own URL normalisation runs,
  // which is how the client's URL ends up equal to the pool's address.
  client_ = NewClient("stratum+tcp://" + pool_->Address() + "/", std::move(worker), "", log_,
                      settings);
}

void PoolFixture::StartConnected(testing::FakePoolOptions options, ClientSettings settings) {
  options.difficulty = 0;  // every well-formed share is accepted
  StartPool(std::move(options), settings);
  // Hooks are set before Connect so the first job reaches the recorder rather than the client's
  // early-job buffer.
  client_->SetHooks(hooks_.Hooks());
  const Status connected = client_->Connect();
  ASSERT_TRUE(connected) << connected.error().Message();
  ASSERT_TRUE(hooks_.WaitFor([&] { return !hooks_.Jobs().empty(); }));
}

nlohmann::json PoolFixture::Control(const nlohmann::json& command) const {
  auto reply = pool_->Control(command);
  EXPECT_TRUE(reply) << reply.error().Message();
  return reply ? *reply : nlohmann::json();
}

ShareSubmission PoolFixture::ShareOn(const JobParams& job, int counter) const {
  const std::string extranonce2 =
      fmt::format("{:0{}x}", counter, 2 * client_->Extranonce2Size());
  return {"rig1", job.job_id, extranonce2, job.ntime, "00000000", ""};
}

JobParams PoolFixture::LastJob() const {
  const auto jobs = hooks_.Jobs();
  // Returns a default JobParams when no job has arrived yet.
  return jobs.empty() ? JobParams{} : jobs.back();
}

int PoolFixture::LogLines(const std::string& text, bool exact) const {
  int count = 0;
  // Reads every log entry from the start; an entry counts on a full match when exact is set,
  // otherwise on a substring match.
  for (const auto& entry : log_->GetEntries(0)) {
    if (exact ? entry.Message == text : entry.Message.find(text) != std::string::npos) ++count;
  }
  return count;
}

bool PoolFixture::WaitForLog(const std::string& text, int count,
                             std::chrono::milliseconds timeout) const {
  return Eventually([&] { return LogLines(text) >= count; }, timeout);
}

}  // namespace orefold::upstream
