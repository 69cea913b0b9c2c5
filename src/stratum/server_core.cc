/*
 * Owns the server's lifecycle: the constructor wires settings, clock, jobs, validator, vardiff,
 * bans and the I/O pool, Start binds the listener and spawns the accept coroutine, and Stop takes
 * it all down again. running_ is the shared switch that gates the accept loop, admission and
 * uptime; Stop clears it first, so nothing new is admitted while miners are told to reconnect,
 * then closed and waited for. Blocking work goes to a thread pool that exists only from Start on.
 */
#include "stratum/server_core.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "coin/coins.h"
#include "stratum/session.h"
#include "wire/message.h"

namespace orefold::stratum {
namespace {

// The low 16 bits start clear, so the first value handed out ends in 0001.
std::uint32_t RandomCounterSeed() {
  std::random_device device;
  // A device value of 0x9A3B7C12 becomes 0x9A3B0000, so values differ between runs and the next
  // increment yields 0x9A3B0001.
  return static_cast<std::uint32_t>(device()) & 0xFFFF0000u;
}

int IoThreadCount(int requested) {
  if (requested > 0) return requested;
  // hardware_concurrency may report 0; the floor of 2 covers that. Requesting 0 on an 8-thread
  // host gives 8.
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
}

constexpr std::chrono::milliseconds kReconnectGrace{200};
constexpr int kReconnectWaitSec = 3;
// Block submission, and in pass-through mode the miners' pool dials and
// authorisations, which can each wait seconds for a slow pool.
constexpr int kBlockingPoolThreads = 8;

}  // namespace

// Members initialise in header declaration order, which this list follows: validator_ needs jobs_,
// vardiff_ and bans_ need clock_, and the strand, acceptor and timer need io_pool_.
ServerCore::ServerCore(ServerOptions options)
    : settings_(std::move(options.settings)),
      clock_(options.clock ? *options.clock : util::RealClock()),
      log_(std::move(options.log), "stratum"),
      node_(std::move(options.node)),
      listen_host_(std::move(options.listen_host)),
      write_deadline_(options.write_deadline),
      jobs_(coin::Get(options.mining.Coin), options.mining.PayoutAddress,
            options.mining.CoinbaseTag),
      validator_(jobs_, /*skip_duplicate_check=*/false, std::move(options.share_check_times)),
      vardiff_(settings_.vardiff, clock_),
      bans_(clock_),
      proxy_log_(log_.Logger(), "proxy"),
      next_en1_(RandomCounterSeed()),
      next_session_id_(RandomCounterSeed()),
      io_pool_(IoThreadCount(options.io_threads)),
      accept_strand_(asio::make_strand(io_pool_.First())),
      acceptor_(accept_strand_),
      retry_timer_(accept_strand_) {}

ServerCore::~ServerCore() {
  Stop();
}

Status ServerCore::Start() {
  if (started_.exchange(true)) return Fail("server already started");
  if (auto listening = Listen(); !listening) {
    // Clearing started_ after a failed listen lets Start be tried again.
    started_ = false;
    return listening;
  }
  // Must be true before the loop runs, or its while condition ends it at once.
  running_ = true;
  start_sec_ = util::UnixSeconds(clock_.WallNow());
  log_.Info("server started on {}:{}", listen_host_, ListenPort());
  blocking_pool_.emplace(kBlockingPoolThreads);
  // The token enlists the loop in running_tasks_, so Stop's Wait returns only once it has
  // finished.
  asio::co_spawn(accept_strand_, AcceptLoop(WaitGroup::Token(running_tasks_)),
                 [this](std::exception_ptr fault) {
                   if (fault) log_.Error("accept loop ended by an unexpected fault");
                 });
  io_pool_.Start();
  return {};
}

Status ServerCore::Listen() {
  const int port = StratumSettings().Port;
  const std::string address = fmt::format("{}:{}", listen_host_, port);
  // Each failing step closes the acceptor, so a retried Start opens it afresh, and names itself: a
  // taken port gives "bind: ...".
  const auto fail = [&](std::string_view step, const wire::ErrorCode& error) {
    wire::ErrorCode ignored;
    acceptor_.close(ignored);
    return Fail(fmt::format("listen on {}", address),
                Error(fmt::format("{}: {}", step, error.message())));
  };
  wire::ErrorCode error;
  const auto host = asio::ip::make_address(listen_host_, error);
  if (error) return fail("address", error);
  const wire::tcp::endpoint endpoint(host, static_cast<std::uint16_t>(port));
  if (acceptor_.open(endpoint.protocol(), error); error) return fail("socket", error);
  acceptor_.set_option(wire::tcp::acceptor::reuse_address(true), error);
  if (acceptor_.bind(endpoint, error); error) return fail("bind", error);
  if (acceptor_.listen(asio::socket_base::max_listen_connections, error); error) {
    return fail("listen", error);
  }
  // Read back from the socket, so a configured port of 0 reports the one the system chose.
  port_ = acceptor_.local_endpoint(error).port();
  return {};
}

void ServerCore::Stop() {
  if (!running_.exchange(false)) return;
  // Acceptor and timer are touched only on the accept strand, so their close is posted there; both
  // end the loop's pending wait.
  asio::post(accept_strand_, [this] {
    wire::ErrorCode ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
  });
  SendReconnectToMiners();
  std::this_thread::sleep_for(kReconnectGrace);
  CloseAllSessions();
  // Waits for the accept loop and every session coroutine before stopping the threads they run on.
  running_tasks_.Wait();
  io_pool_.Stop();
  // Engaged here: running_ could only be true after Start created the pool.
  blocking_pool_->join();
  log_.Info("server stopped");
}

void ServerCore::SendReconnectToMiners() {
  // client.reconnect with an empty host and port 0: come back to the same address.
  const auto line = std::make_shared<const std::string>(wire::EncodeNotification(
      wire::method::kReconnect, wire::JSON::array({"", 0, kReconnectWaitSec})));
  for (const auto& session : SnapshotSessions(/*authorised_only=*/true)) session->Send(line);
}

void ServerCore::CloseAllSessions() {
  std::unique_lock lock(sessions_mu_);
  for (const auto& [id, session] : sessions_) session->Close();
}

std::vector<std::shared_ptr<Session>> ServerCore::SnapshotSessions(bool authorised_only) const {
  // Copies the shared pointers under the shared lock, so callers work without sessions_mu_ and a
  // session removed meanwhile stays alive until the copy is dropped.
  std::shared_lock lock(sessions_mu_);
  std::vector<std::shared_ptr<Session>> sessions;
  sessions.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) {
    if (!authorised_only || session->IsAuthorized()) sessions.push_back(session);
  }
  return sessions;
}

std::int64_t ServerCore::UptimeSeconds() const {
  if (!running_) return 0;
  return util::UnixSeconds(clock_.WallNow()) - start_sec_.load();
}

// Not a coroutine itself: the awaiting session resumes on its own strand when
// the pool's coroutine completes.
asio::awaitable<Status> ServerCore::SubmitBlock(std::string block_hex) {
  return RunBlocking(
      [node = node_, block_hex = std::move(block_hex)] { return node->SubmitBlock(block_hex); });
}

void ServerCore::StopInBackground(std::shared_ptr<DedicatedUpstream> upstream) {
  asio::post(*blocking_pool_, [upstream = std::move(upstream)] { upstream->Stop(); });
}

}  // namespace orefold::stratum
