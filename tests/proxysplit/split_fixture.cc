/*
 * Runs two fake pool processes and a router aimed at them, and records, under mu_, every job and
 * active-pool report the router's hooks deliver. StartAll calls StartPools, then MakeRouter, then
 * the router's Start. MakeRouter reads the running pools' addresses, so it must come after
 * StartPools. Lookups copy the recorded vector under the lock and scan it from newest to oldest.
 */
#include "proxysplit/split_fixture.h"

#include <fmt/format.h>

namespace orefold::proxysplit {

void SplitFixture::StartPools(testing::FakePoolOptions a, testing::FakePoolOptions b) {
  auto log = logger::Logger::New(dir_.Path(), "debug");
  ASSERT_TRUE(log) << log.error().Message();
  log_ = *log;
  // Both pools' difficulty is forced to 0, overriding whatever the caller passed.
  a.difficulty = b.difficulty = 0;
  // Each pool allows only its own worker, so a share forwarded to the wrong pool would be
  // rejected.
  a.workers = {"acct.a"};
  b.workers = {"acct.b"};
  for (int pool : {0, 1}) {
    auto started = testing::FakePoolProcess::Start(pool == 0 ? a : b);
    ASSERT_TRUE(started) << started.error().Message();
    pools_[pool] = std::move(*started);
  }
}

void SplitFixture::MakeRouter(int percent_a, std::string url_b) {
  RouterConfig config;
  config.pool_a = {"stratum+tcp://" + pools_[0]->Address(), "acct.a", ""};
  // An empty url_b means the running pool B's own address.
  config.pool_b = {url_b.empty() ? "stratum+tcp://" + pools_[1]->Address() : url_b, "acct.b", ""};
  config.split_percent_a = percent_a;
  config.client_settings = upstream::FastSettings();
  router_ = NewRouter(config, log_);
  {
    // The records are cleared before the new router's hooks are installed, so they never mix with
    // a previous router's reports.
    std::lock_guard lock(mu_);
    jobs_.clear();
    active_pools_.clear();
  }
  RouterHooks hooks;
  // Hooks are called from the router, not from the test thread, so each append takes mu_.
  hooks.OnJob = [this](const SplitJob& job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(job);
  };
  hooks.OnActivePool = [this](const std::string& label, double difficulty) {
    std::lock_guard lock(mu_);
    active_pools_.emplace_back(label, difficulty);
  };
  router_->SetHooks(std::move(hooks));
}

void SplitFixture::StartAll(int percent_a, testing::FakePoolOptions a,
                            testing::FakePoolOptions b) {
  StartPools(std::move(a), std::move(b));
  MakeRouter(percent_a);
  const Status started = router_->Start("A");
  ASSERT_TRUE(started) << started.error().Message();
  // LastJobOf returns a default job with an empty id while none is recorded. Two non-empty ids
  // therefore mean both pools' first jobs have arrived.
  ASSERT_TRUE(Eventually([&] { return !LastJobOf(0).id.empty() && !LastJobOf(1).id.empty(); }));
}

nlohmann::json SplitFixture::Control(int pool, const nlohmann::json& command) const {
  auto reply = pools_[pool]->Control(command);
  EXPECT_TRUE(reply) << reply.error().Message();
  // On failure a null JSON is returned after the failure is recorded, so callers keep running.
  return reply ? *reply : nlohmann::json();
}

SplitJob SplitFixture::NotifyAndWait(int pool, bool clean) {
  const auto id = pools_[pool]->Notify(clean);
  EXPECT_TRUE(id) << id.error().Message();
  // The router names a folded job by label and pool job id. For example, pool 1's job "1f" becomes
  // "B:1f".
  const std::string folded = fmt::format("{}:{}", kLabels[pool], id ? *id : "");
  EXPECT_TRUE(WaitForJob(folded)) << folded;
  // This returns the newest recorded job of that pool; it is not looked up by the id that was
  // waited for.
  return LastJobOf(pool);
}

std::vector<SplitJob> SplitFixture::Jobs() const {
  std::lock_guard lock(mu_);
  return jobs_;
}

std::vector<std::pair<std::string, double>> SplitFixture::ActivePools() const {
  std::lock_guard lock(mu_);
  return active_pools_;
}

SplitJob SplitFixture::LastBroadcast() const {
  const auto jobs = Jobs();
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
    if (job->broadcast) return *job;
  }
  // If no job was broadcast yet, a default SplitJob is returned.
  return {};
}

SplitJob SplitFixture::LastJobOf(int pool) const {
  const auto jobs = Jobs();
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
    if (job->pool == kLabels[pool]) return *job;
  }
  // If the pool has no recorded job, a default SplitJob is returned.
  return {};
}

bool SplitFixture::WaitForJob(const std::string& id) const {
  return Eventually([&] {
    const auto jobs = Jobs();
    return std::any_of(jobs.begin(), jobs.end(), [&](const SplitJob& j) { return j.id == id; });
  });
}

SplitShare SplitFixture::ShareOn(const SplitJob& job, int counter) const {
  const int bytes = router_->Layout().MinerBytes();
  // The counter is zero-padded hex, two digits per miner byte. For example, counter 3 with 6 miner
  // bytes gives "000000000003". The ntime is taken from the pool job, with nonce "00000000" and an
  // empty last field.
  return {job.id, fmt::format("{:0{}x}", counter, 2 * bytes), job.pool_job.ntime, "00000000", ""};
}

}  // namespace orefold::proxysplit
