/*
 * Implements the ServerTest fixture and the HookRecorder that backs it. The constructor builds a
 * debug logger and live settings with port 0 and tiny vardiff values. StartServer wires the
 * recorder's hooks, lets a test add its own and starts the server. The mining helpers re-encode a
 * server job as its notify line and grind nonces with the independent test miner until a hash
 * lands in a difficulty window. Log and condition helpers poll every 10 ms until a deadline, so
 * tests can wait on effects that happen on server threads.
 */
#include "server_fixture.h"

#include <fmt/format.h>

#include <cmath>
#include <thread>

#include "stratum/job.h"
#include "template_fixture.h"

namespace orefold::stratum::testing {
namespace {

// The 32-byte big-endian target a share of difficulty `difficulty` must meet.
Digest TargetForDifficulty(double difficulty) {
  // Target = 2^224 / difficulty; difficulty 1 gives 2^224, which is byte 3 = 0x01 in big-endian
  // order. Any target of 2^256 or more, reached below difficulty 2^-32, is clamped to all 0xff.
  long double target = std::ldexp(1.0L, 224) / difficulty;
  Digest out{};
  if (target >= std::ldexp(1.0L, 256)) {
    out.fill(0xff);
    return out;
  }
  // Peels off base-256 digits, least significant into out[31].
  for (int i = 31; i >= 0; --i) {
    const long double quotient = std::floor(target / 256);
    out[i] = static_cast<std::uint8_t>(target - quotient * 256);
    target = quotient;
  }
  return out;
}

}  // namespace

double HashDifficulty(const Digest& hash) {
  long double value = 0;
  // Treats index 31 as the most significant byte, so the hash is read in internal (little-endian)
  // order. The difficulty is (2^224 − 1) divided by that number.
  for (int i = 31; i >= 0; --i) value = value * 256 + hash[i];
  return static_cast<double>((std::ldexp(1.0L, 224) - 1) / value);
}

ServerHooks HookRecorder::Hooks() {
  ServerHooks hooks;
  // Each hook appends under mu and wakes WaitFor. The lambdas capture this, so the recorder must
  // stay alive while the server can call them.
  hooks.OnMinerConnected = [this](const MinerInfo& info) {
    std::lock_guard lock(mu);
    connected.push_back(info);
    Notify();
  };
  hooks.OnMinerDisconnected = [this](const std::string& id) {
    std::lock_guard lock(mu);
    disconnected.push_back(id);
    Notify();
  };
  hooks.OnShareAccepted = [this](const AcceptedShare& share) {
    std::lock_guard lock(mu);
    accepted.push_back(share);
    Notify();
  };
  hooks.OnShareRejected = [this](const std::string& id, const std::string& message) {
    std::lock_guard lock(mu);
    rejected.emplace_back(id, message);
    Notify();
  };
  hooks.OnBlockFound = [this](const FoundBlock& block) {
    std::lock_guard lock(mu);
    blocks.push_back(block);
    Notify();
  };
  hooks.OnDiffChanged = [this](const std::string& worker, double difficulty) {
    std::lock_guard lock(mu);
    diff_changes.emplace_back(worker, difficulty);
    Notify();
  };
  return hooks;
}

bool HookRecorder::WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu);
  // The predicate is re-checked under mu after each notify. At timeout, the predicate's last value
  // is returned.
  return changed_.wait_for(lock, timeout, ready);
}

void HookRecorder::Notify() {
  changed_.notify_all();
}

ServerTest::ServerTest()
    : config_(std::make_shared<config::Config>(config::Config::Defaults())),
      node_(std::make_shared<::testing::NiceMock<::orefold::testing::MockNodeRPC>>()) {
  auto log = logger::Logger::New(log_dir_.Path(), "debug");
  EXPECT_TRUE(log.has_value());
  if (log) log_ = *log;
  Configure([](config::Settings& s) {
    // Port 0 lets the OS choose a free port, which ListenPort reports. A start difficulty of 1e-8
    // keeps grinding shares quick.
    s.Stratum.Port = 0;
    s.Vardiff.MinDiff = 1e-10;
    s.Vardiff.StartDiff = 1e-8;
    s.Vardiff.MaxDiff = 0;
    s.Vardiff.TargetTimeSec = 15;
    s.Vardiff.RetargetTimeSec = 90;
    s.Vardiff.VariancePct = 30;
  });
}

ServerTest::~ServerTest() {
  // Stopped here so server threads no longer call hooks or use fixture members while they are
  // destroyed.
  if (server_) server_->Stop();
}

void ServerTest::Configure(const std::function<void(config::Settings&)>& change) {
  config_->Write([&](config::Settings& s) { change(s); });
}

void ServerTest::StartServer(const std::function<void(ServerHooks&)>& extra) {
  ServerOptions options;
  options.settings = ServerSettings::FromConfig(config_);
  options.mining.Coin = "btc";
  options.mining.PayoutAddress = payout_address_;
  options.node = node_;
  options.log = log_;
  options.clock = &clock_;
  options.listen_host = "127.0.0.1";
  options.write_deadline = write_deadline_;
  server_ = std::make_unique<Server>(std::move(options));
  ServerHooks hooks = events_.Hooks();
  // `extra` runs after the recorder's hooks are set, so it can add hooks or replace them, as the
  // proxy forward hook does.
  if (extra) extra(hooks);
  server_->SetHooks(std::move(hooks));
  const Status started = server_->Start();
  ASSERT_TRUE(started.has_value()) << started.error().Message();
}

std::unique_ptr<MinerClient> ServerTest::Connect(std::string_view source_ip) {
  auto miner = std::make_unique<MinerClient>(Port(), source_ip);
  EXPECT_TRUE(miner->Connected());
  return miner;
}

std::unique_ptr<MinerClient> ServerTest::ConnectAuthorized(const std::string& worker) {
  auto miner = Connect();
  // Consumes the start difficulty and, when a job exists, its notify, so the test's next read sees
  // only new messages.
  EXPECT_TRUE(Succeeded(miner->Subscribe()));
  EXPECT_GT(miner->NextDifficulty(), 0);
  miner->Authorize(worker);
  if (server_->CurrentJob()) {
    EXPECT_FALSE(miner->NextNotification("mining.notify").is_null());
  }
  return miner;
}

chain::BlockTemplate ServerTest::Template(const std::string& bits, std::int64_t height) {
  chain::BlockTemplate tpl = MakeTemplate(0, height);
  tpl.bits = bits;
  tpl.cur_time = util::UnixSeconds(clock_.WallNow());
  return tpl;
}

void ServerTest::FeedTemplate(const std::string& bits, std::int64_t height) {
  server_->NewBlockTemplate(Template(bits, height));
}

NotifyFields ServerTest::JobFields(const std::string& job_id) {
  const JobPtr job = server_->GetJob(job_id);
  EXPECT_TRUE(job) << "no job " << job_id;
  return job ? ParseNotifyLine(EncodeJobNotification(*job, true)) : NotifyFields{};
}

MinedShareInfo ServerTest::Mine(const MinerClient& miner, const std::string& job_id,
                                double min_difficulty, double max_difficulty,
                                int extranonce2_bytes) {
  return MineOn(JobFields(job_id), miner, min_difficulty, max_difficulty, extranonce2_bytes);
}

MinedShareInfo ServerTest::MineOn(const NotifyFields& job, const MinerClient& miner,
                                  double min_difficulty, double max_difficulty,
                                  int extranonce2_bytes) {
  const Digest target = TargetForDifficulty(min_difficulty);
  // Each attempt takes a fresh extranonce2 from a counter that only rises; for example, counter 1
  // with 6 bytes gives "000000000001". Grind then tries up to 2^24 nonces against the minimum
  // target.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string extranonce2 =
        fmt::format("{:0{}x}", next_extranonce2_++, 2 * extranonce2_bytes);
    auto share = Grind(job, miner.Extranonce1(), extranonce2, target, 1u << 24);
    if (!share) continue;
    const double difficulty = HashDifficulty(share->hash);
    // A hash at or above the maximum is skipped, and another extranonce2 is tried, so the share
    // lands in [min, max).
    if (difficulty >= max_difficulty) continue;
    return {job.job_id, extranonce2, job.ntime, share->nonce, difficulty, DisplayHex(share->hash)};
  }
  ADD_FAILURE() << "no share in [" << min_difficulty << ", " << max_difficulty << ")";
  return {};
}

wire::JSON ServerTest::SubmitShare(MinerClient& miner, const MinedShareInfo& share) {
  return miner.Submit(share.job_id, share.extranonce2, share.ntime, share.nonce);
}

bool ServerTest::HasLog(std::string_view text) const {
  if (!log_) return false;
  // Scans every entry GetEntries(0) returns, on each call.
  for (const auto& entry : log_->GetEntries(0)) {
    if (entry.Message.find(text) != std::string::npos) return true;
  }
  return false;
}

bool ServerTest::WaitForLog(std::string_view text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 10 ms; returns false once the deadline has passed without a match.
  while (!HasLog(text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool ServerTest::WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The same 10 ms polling as WaitForLog, for any condition.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace orefold::stratum::testing
