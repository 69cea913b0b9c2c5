// Pass-through proxy mode: the miner's own pool connection, opened at
// mining.subscribe. The miner gets that pool's extranonce1 and its whole
// extranonce2, works at its difficulty on jobs kept in a table of its own, and
// the session ends when the connection drops or redials (the pool may have
// changed the extranonce). Blocking pool calls run on the server's worker
// pool while the session waits; the connection's events arrive on its thread.
#include "stratum/server_core.h"
#include "stratum/session.h"
#include "util/hex.h"

namespace orefold::stratum {
namespace {

constexpr int kReconnectWaitSec = 3;

}  // namespace

asio::awaitable<bool> Session::OpenDedicatedUpstream(const wire::RequestID& id) {
  if (Dedicated()) co_return true;  // a repeated subscribe keeps the miner's connection
  // Named, not a temporary inside co_await: GCC 12 mis-copies such temporaries.
  auto open = [hook = server_.Hooks().OnMinerSubscribe, address = identity_.remote_address] {
    return hook(address);
  };
  auto opened = co_await server_.RunBlocking(std::move(open));
  if (!opened) {
    const std::string message = opened.error().Message();
    server_.Log().Error("miner {} per-miner upstream subscribe failed: {}",
                        identity_.remote_address, message);
    RespondError(id, MakeError(ErrorKind::kUpstreamUnavailable, message));
    co_return false;
  }
  AttachDedicated(std::move(*opened));
  co_return true;
}

// The events hold the session weakly: the connection must not keep it alive.
void Session::AttachDedicated(std::shared_ptr<DedicatedUpstream> upstream) {
  identity_.extranonce1 = upstream->Extranonce1();
  dedicated_en2_size_ = upstream->Extranonce2Size();
  dedicated_jobs_ = std::make_unique<JobManager>(server_.Jobs().Coin(), "", "");
  NarrowVersionMaskToPool(*upstream);
  {
    std::lock_guard lock(diff_mu_);
    dedicated_ = upstream;
  }
  const std::weak_ptr<Session> weak = weak_from_this();
  upstream->SetEvents({
      .OnJob =
          [weak](const JobParams& job) {
            if (const auto self = weak.lock()) self->OnDedicatedJob(job);
          },
      .OnDifficulty =
          [weak](double difficulty) {
            if (const auto self = weak.lock()) self->SetProxyDifficulty(difficulty);
          },
      .OnDisconnect =
          [weak](const std::string& error) {
            if (const auto self = weak.lock()) self->OnDedicatedDisconnect(error);
          },
      .OnReconnect =
          [weak] {
            if (const auto self = weak.lock()) self->OnDedicatedReconnect();
          },
      .OnVersionMask =
          [weak](const std::string& mask) {
            const auto self = weak.lock();
            if (!self) return;
            asio::post(self->socket_.get_executor(),
                       [self, mask] { self->OnPoolVersionMask(mask); });
          },
  });
  if (auto early = upstream->DrainEarlyJob()) OnDedicatedJob(*early);
}

// A mask granted before the subscribe is narrowed to what this pool allows.
void Session::NarrowVersionMaskToPool(const DedicatedUpstream& upstream) {
  if (!upstream.VersionRolling() || upstream.VersionMask().empty()) {
    version_mask_ = 0;
    return;
  }
  if (const auto pool_mask = util::HexUint32(upstream.VersionMask())) version_mask_ &= *pool_mask;
}

asio::awaitable<void> Session::AuthorizeOnDedicated(const wire::RequestID& id,
                                                    const std::string& worker,
                                                    const std::string& password) {
  Result<bool> allowed = true;
  if (const auto& hook = server_.Hooks().OnMinerAuthorizeUpstream) {
    auto authorize = [hook, upstream = Dedicated(), worker, password] {
      return hook(*upstream, worker, password);
    };
    allowed = co_await server_.RunBlocking(std::move(authorize));
  }
  if (!allowed || !*allowed) {
    const std::string message = allowed
                                    ? std::string(InfoOf(ErrorKind::kAuthorizationRejected).format)
                                    : allowed.error().Message();
    RespondError(id, MakeError(ErrorKind::kUpstreamAuthorization, message));
    server_.Log().Error("miner {} upstream authorize failed: {}", worker, message);
    co_return;
  }
  CompleteDedicatedAuthorize(id, worker);
}

// The miner starts at the pool's difficulty on the newest job its connection
// brought; jobs that come later go to it as they arrive.
void Session::CompleteDedicatedAuthorize(const wire::RequestID& id, const std::string& worker) {
  const double pool_difficulty = Dedicated()->Difficulty();
  {
    std::lock_guard lock(diff_mu_);
    worker_name_ = worker;
    if (pool_difficulty > 0) {
      current_diff_ = pool_difficulty;
      SendSetDifficulty(pool_difficulty);
    }
  }
  Respond(id, true);
  bool has_job = false;
  {
    std::lock_guard lock(diff_mu_);
    authorized_ = true;
    if (dedicated_job_) Send(EncodeJobNotification(*dedicated_job_, /*clean_jobs=*/true));
    has_job = dedicated_job_ != nullptr;
  }
  server_.Log().Info("miner {} authorized as {} (per-miner upstream, en1={} en2={})",
                     identity_.remote_address, worker, identity_.extranonce1, dedicated_en2_size_);
  if (!has_job) server_.Log().Info("no job from the pool yet for miner {}", worker);
  if (const auto& hook = server_.Hooks().OnMinerConnected) hook(ToMinerInfo());
}

// On the connection's thread. Sent under diff_mu_ so that the job that
// authorisation sends and the jobs arriving meanwhile reach the miner in order.
void Session::OnDedicatedJob(const JobParams& params) {
  if (!server_.IsRunning()) return;
  const auto upstream = Dedicated();
  const double pool_difficulty = upstream ? upstream->Difficulty() : 0;
  JobPtr job = dedicated_jobs_->RegisterUpstreamJob(JobFromPool(params, pool_difficulty));
  {
    std::lock_guard lock(diff_mu_);
    dedicated_job_ = job;
    if (authorized_) Send(EncodeJobNotification(*job, params.clean_jobs));
  }
  server_.Log().Debug("[per-miner] job {} → {}", params.job_id, WorkerName());
  if (const auto& hook = server_.Hooks().OnUpstreamJobInfo) {
    hook(params.nbits, params.coinbase1, params.clean_jobs);
  }
}

void Session::OnDedicatedDisconnect(const std::string& error) {
  server_.ProxyLog().Error("[per-miner] upstream disconnected for {}: {} — kicking miner",
                           WorkerName(), error);
  Close();
}

// The pool may have given the connection a new extranonce1: the miner
// reconnects and gets a fresh connection.
void Session::OnDedicatedReconnect() {
  server_.ProxyLog().Info("[per-miner] upstream reconnected for {} — sending reconnect",
                          WorkerName());
  Send(wire::EncodeNotification(wire::method::kReconnect,
                                wire::JSON::array({"", 0, kReconnectWaitSec})));
  Close();
}

// On the strand. Only a miner that asked for version rolling is told.
void Session::OnPoolVersionMask(const std::string& mask) {
  if (!requested_mask_) return;
  const std::uint32_t narrowed = util::HexUint32(mask).value_or(0) & *requested_mask_;
  if (narrowed == version_mask_) return;
  version_mask_ = narrowed;
  SendVersionMask();
}

void Session::SendVersionMask() {
  Send(wire::EncodeNotification(wire::method::kSetVersionMask,
                                wire::JSON::array({fmt::format("{:08x}", version_mask_)})));
  server_.Log().Info("session {} version mask follows the pool: {:08x}", ID(), version_mask_);
}

std::shared_ptr<DedicatedUpstream> Session::Dedicated() const {
  std::lock_guard lock(diff_mu_);
  return dedicated_;
}

// Stop blocks, so it runs on the worker pool, which also drops the last
// reference there and never on the connection's own thread.
void Session::StopDedicated() {
  std::shared_ptr<DedicatedUpstream> upstream;
  {
    std::lock_guard lock(diff_mu_);
    upstream = std::move(dedicated_);
  }
  if (upstream) server_.StopInBackground(std::move(upstream));
}

}  // namespace orefold::stratum
