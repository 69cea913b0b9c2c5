// The accept loop, connection admission (bans, connection limits), id
// generation and the session table.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "stratum/server_core.h"
#include "stratum/session.h"

namespace orefold::stratum {
namespace {

constexpr std::chrono::milliseconds kAcceptRetryDelay{500};
constexpr int kKeepAlivePeriodSec = 45;

// Keep-alive probes after 45 s of silence, every 45 s, so that miners that
// vanish without a FIN are noticed; no Nagle delay for the short lines.
void ConfigureMinerSocket(wire::tcp::socket& socket) {
  wire::ErrorCode ignored;
  socket.set_option(wire::tcp::no_delay(true), ignored);
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL)
  using KeepIdle = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
  using KeepInterval = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;
  socket.set_option(KeepIdle(kKeepAlivePeriodSec), ignored);
  socket.set_option(KeepInterval(kKeepAlivePeriodSec), ignored);
#endif
}

std::string FormatAddress(const wire::tcp::endpoint& endpoint) {
  const std::string host = endpoint.address().to_string();
  if (endpoint.address().is_v6()) return fmt::format("[{}]:{}", host, endpoint.port());
  return fmt::format("{}:{}", host, endpoint.port());
}

// 24-hour local time of day, as the ban refusal shows the expiry.
std::string LocalTimeOfDay(util::WallTime t) {
  // localtime_r fills the caller's own struct instead of a shared static one; an expiry at 9:05:07
  // shows as "09:05:07".
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

// `token` lives in the coroutine frame: Stop waits until the loop has ended.
asio::awaitable<void> ServerCore::AcceptLoop([[maybe_unused]] WaitGroup::Token token) {
  while (running_) {
    // Each socket gets a fresh strand on an I/O context from the pool, so its session runs
    // serialised there while this loop stays on the accept strand.
    auto [error, socket] = co_await acceptor_.async_accept(asio::make_strand(io_pool_.Next()), wire::kAsTuple);
    // Stop closes the acceptor, which ends a pending accept with an error; checking running_ first
    // keeps that error out of the log.
    if (!running_) break;
    if (error) {
      log_.Error("accept error (retrying): {}", error.message());
      // A failed accept is retried after a pause rather than at once, so a persistent error cannot
      // spin the loop.
      if (!co_await WaitBeforeRetry()) break;
      continue;
    }
    Admit(std::move(socket));
  }
}

// False when the server stopped during the wait.
asio::awaitable<bool> ServerCore::WaitBeforeRetry() {
  retry_timer_.expires_after(kAcceptRetryDelay);
  co_await retry_timer_.async_wait(wire::kAsTuple);
  co_return running_.load();
}

// Cheapest refusals come first, and resources are taken in order: a per-IP slot, then an
// extranonce prefix, then the table entry. Each later failure returns what was taken before it,
// and RemoveSession returns both once the session is in the table.
void ServerCore::Admit(wire::tcp::socket socket) {
  ConfigureMinerSocket(socket);
  wire::ErrorCode error;
  const wire::tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return;  // the peer is already gone
  const std::string ip = remote.address().to_string();
  // One copy of the settings serves every check below.
  const config::StratumConfig settings = StratumSettings();
  // With bans off (duration 0 or less) the list is not consulted, matching BanIP, which then
  // records nothing.
  if (settings.BanDurationMinutes > 0 && IsRefusedAsBanned(ip)) return;
  // The global limit is checked before any per-IP slot is taken, so this refusal has nothing to
  // release; with MaxConn 10 and 10 sessions the eleventh is refused.
  if (settings.MaxConn > 0 && SessionCount() >= static_cast<std::size_t>(settings.MaxConn)) {
    log_.Warn("max connections ({}) reached, rejecting {}", settings.MaxConn, ip);
    return;
  }
  if (settings.MaxConnPerIP > 0 && !HasRoomFor(ip, settings.MaxConnPerIP)) {
    log_.Warn("per-IP limit ({}) reached for {}, rejecting", settings.MaxConnPerIP, ip);
    return;
  }
  auto extranonce1 = NewExtranonce1();
  if (!extranonce1) {
    // Returns the slot HasRoomFor counted; with MaxConnPerIP 0 nothing was counted and ReleaseIP
    // finds no entry.
    ReleaseIP(ip);
    proxy_log_.Warn("the pool's extranonce space is taken by connected miners, rejecting {}", ip);
    return;
  }
  const SessionIdentity identity{.id = GenerateSessionID(),
                                 .extranonce1 = std::move(extranonce1->first),
                                 .pool_prefix = std::move(extranonce1->second),
                                 .remote_ip = ip,
                                 .remote_address = FormatAddress(remote)};
  auto session = std::make_shared<Session>(*this, std::move(socket), identity);
  // Refused once Stop has begun; the unstarted session, and with it the socket, is then destroyed
  // here.
  if (!AddSession(session)) {
    ReleasePrefix(identity.pool_prefix);
    ReleaseIP(ip);
    return;
  }
  log_.Info("new connection from {} (session {})", identity.remote_address, identity.id);
  // Started only after the table holds it, so the entry exists before its coroutines can end and
  // call RemoveSession.
  session->Start();
}

bool ServerCore::IsRefusedAsBanned(const std::string& ip) {
  const auto expiry = bans_.IsBanned(ip);
  if (!expiry) return false;
  log_.Warn("rejected banned IP {} (ban expires {})", ip, LocalTimeOfDay(*expiry));
  return true;
}

// Counts the connection in when the IP is below its limit.
bool ServerCore::HasRoomFor(const std::string& ip, int limit) {
  std::lock_guard lock(ip_mu_);
  // operator[] creates a zero count for a new IP; with limit 2 and count 2 the third connection is
  // refused and the count stays 2.
  int& count = ip_conns_[ip];
  if (count >= limit) return false;
  ++count;
  return true;
}

void ServerCore::ReleaseIP(const std::string& ip) {
  std::lock_guard lock(ip_mu_);
  auto it = ip_conns_.find(ip);
  if (it == ip_conns_.end()) return;
  // A count of 1 erases the entry rather than keeping a zero, so the map holds only IPs with live
  // sessions; 3 becomes 2.
  if (it->second < 2) {
    ip_conns_.erase(it);
  } else {
    --it->second;
  }
}

std::string ServerCore::GenerateSessionID() {
  // The atomic increment comes before formatting, so each call gets its own value until the 32-bit
  // counter wraps; a seed of 0x12340000 first gives "s_12340001".
  return fmt::format("s_{:08x}", ++next_session_id_);
}

// Refused once Stop has begun: Stop closes exactly the sessions it finds in the table.
bool ServerCore::AddSession(const std::shared_ptr<Session>& session) {
  std::unique_lock lock(sessions_mu_);
  // Checked under the lock CloseAllSessions holds, so a session is either in the table Stop closes
  // or refused here.
  if (!running_) return false;
  sessions_.emplace(session->ID(), session);
  return true;
}

void ServerCore::RemoveSession(Session& session) {
  {
    // The lock covers only the erase; releases and hooks below run without it, as no lock may be
    // held while a hook runs.
    std::unique_lock lock(sessions_mu_);
    sessions_.erase(session.ID());
  }
  if (!session.RemoteIP().empty()) ReleaseIP(session.RemoteIP());
  ReleasePrefix(session.PoolPrefix());
  const std::string worker = session.WorkerName();
  log_.Info("session {} disconnected ({})", session.ID(), worker);
  // Hooks hear only of authorised sessions; the difficulty hook also needs a worker name.
  if (!session.IsAuthorized()) return;
  if (hooks_.OnDiffChanged && !worker.empty()) {
    hooks_.OnDiffChanged(worker, session.CurrentDifficulty());
  }
  if (hooks_.OnMinerDisconnected) hooks_.OnMinerDisconnected(session.ID());
}

void ServerCore::BanIP(const std::string& ip, std::string_view reason) {
  const int minutes = StratumSettings().BanDurationMinutes;
  if (minutes <= 0) return;
  bans_.Ban(ip, reason, std::chrono::minutes(minutes), log_.Logger());
}

std::size_t ServerCore::SessionCount() const {
  std::shared_lock lock(sessions_mu_);
  return sessions_.size();
}

std::vector<MinerInfo> ServerCore::GetSessions() const {
  std::vector<MinerInfo> miners;
  // Works on a snapshot, so each ToMinerInfo takes only its own session lock, never under
  // sessions_mu_.
  for (const auto& session : SnapshotSessions(/*authorised_only=*/true)) {
    miners.push_back(session->ToMinerInfo());
  }
  return miners;
}

std::unordered_map<std::string, double> ServerCore::SessionDifficulties() const {
  std::unordered_map<std::string, double> difficulties;
  for (const auto& session : SnapshotSessions(/*authorised_only=*/true)) {
    difficulties.emplace(session->ID(), session->CurrentDifficulty());
  }
  return difficulties;
}

}  // namespace orefold::stratum
