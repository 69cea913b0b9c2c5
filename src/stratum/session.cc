// Session lifecycle: construction, the reader and writer coroutines, the
// reading loop with its limits and time-outs, dispatch, and the send helpers.
#include "stratum/session.h"

#include <algorithm>
#include <chrono>

#include "stratum/server_core.h"

namespace orefold::stratum {
namespace {

// A session with no line for 30 minutes is ended; this is checked whenever a read times out.
constexpr std::chrono::seconds kIdleDisconnect{1800};
// Used when AuthTimeoutSec is below 1.
constexpr int kDefaultAuthTimeoutSec = 30;

MessageLimiter NewLimiter(const config::StratumConfig& settings, const util::Clock& clock) {
  // Rate and burst are fixed when the session is built; PassesLineLimits still reads MaxMsgPerSec
  // live to switch the check off.
  return MessageLimiter(settings.MaxMsgPerSec, settings.MaxMsgBurst, clock);
}

}  // namespace

// running_ counts the session among the server's running tasks, which Stop waits on; limiter, spam
// guard and starting difficulty all come from the server's settings at construction.
Session::Session(ServerCore& server, wire::tcp::socket socket, SessionIdentity identity)
    : running_(server.RunningTasks()),
      server_(server),
      identity_(std::move(identity)),
      connected_at_(server.Clock().WallNow()),
      socket_(std::move(socket)),
      reader_(socket_.get_executor()),
      writer_(socket_, server.WriteDeadline()),
      last_activity_(server.Clock().Now()),
      limiter_(NewLimiter(server.StratumSettings(), server.Clock())),
      spam_guard_(server.StratumSettings().InvalidShareWindow,
                  server.StratumSettings().InvalidShareThreshold),
      current_diff_(server.Vardiff().StartDiff()) {
  wire::ErrorCode ignored;
  socket_.non_blocking(true, ignored);  // the writer's direct attempt must never block
}

// Needs a shared_ptr owner, as Admit provides, for shared_from_this. Both coroutines run on the
// socket's strand and each holds the session, so it stays alive until both end, even after
// RemoveSession drops the table's reference.
void Session::Start() {
  const auto ignore_fault = [](std::exception_ptr) {};
  asio::co_spawn(socket_.get_executor(), RunWriter(shared_from_this()), ignore_fault);
  asio::co_spawn(socket_.get_executor(), Run(shared_from_this()), ignore_fault);
}

// `self` keeps the session alive for as long as the coroutine runs.
asio::awaitable<void> Session::RunWriter([[maybe_unused]] std::shared_ptr<Session> self) {
  // Returns once CloseNow stops the writer.
  co_await writer_.Run();
}

// The crash guard: whatever ends the reading loop (a fault in a handler or a
// hook included) ends only this session, and the clean-up runs exactly once.
asio::awaitable<void> Session::Run([[maybe_unused]] std::shared_ptr<Session> self) {
  // Every exception type is caught, so a fault while handling a request is logged and the clean-up
  // below still runs.
  try {
    co_await ReadLoop();
  } catch (const std::exception& fault) {
    server_.Log().Error("session {} panic: {}", ID(), fault.what());
  } catch (...) {
    server_.Log().Error("session {} panic: {}", ID(), "unknown exception");
  }
  writer_.Release();  // answers already made go out before the close
  // CloseNow also stops the writer, ending the other coroutine.
  CloseNow();
  StopDedicated();
  // RemoveSession calls hooks, so a fault there is caught too rather than escaping the coroutine.
  try {
    server_.RemoveSession(*this);
  } catch (const std::exception& fault) {
    server_.Log().Error("session {} panic: {}", ID(), fault.what());
  } catch (...) {
    server_.Log().Error("session {} panic: {}", ID(), "unknown exception");
  }
}

asio::awaitable<void> Session::ReadLoop() {
  vardiff_ = server_.Vardiff().NewState();
  const int auth_timeout = server_.StratumSettings().AuthTimeoutSec;
  // AuthTimeoutSec 0 gives 30 s from the construction-time activity stamp; 45 gives 45 s.
  auth_deadline_ = last_activity_ +
                   std::chrono::seconds(auth_timeout < 1 ? kDefaultAuthTimeoutSec : auth_timeout);
  for (;;) {
    // Settings are read again for each line, so limit changes apply from the next read.
    const config::StratumConfig settings = server_.StratumSettings();
    // MaxLineSizeKB 16 gives 16384 bytes; 0 or less gives 0.
    const std::size_t max_line =
        settings.MaxLineSizeKB > 0 ? static_cast<std::size_t>(settings.MaxLineSizeKB) * 1024 : 0;
    // Answers to the lines of one read go out together, before waiting for more.
    if (!reader_.HasBufferedLine()) writer_.Release();
    // The read times out after the vardiff retarget interval, so idle sessions get OnReadTimeout
    // checks at that period.
    wire::ReadResult read = co_await reader_.ReadLine(
        socket_, max_line, server_.Vardiff().RetargetInterval(), shared_from_this());
    // Answers made while handling this line wait until the next Release.
    writer_.Hold();
    if (read.status == wire::ReadStatus::kClosed) co_return;
    if (read.status == wire::ReadStatus::kTimeout) {
      if (!OnReadTimeout()) co_return;
      continue;
    }
    // Only a received line counts as activity; timeouts do not move it.
    last_activity_ = server_.Clock().Now();
    // Limits run before trimming and parsing, so empty and malformed lines still count against the
    // rate.
    if (!PassesLineLimits(settings, read.bytes)) co_return;
    const std::string_view line = wire::TrimLineEnding(read.line);
    if (line.empty()) continue;
    auto request = wire::ParseRequest(line);
    // A line that does not parse is logged and skipped; the session goes on.
    if (!request) {
      server_.Log().Debug("session {} bad request: {}", ID(), request.error().Message());
      continue;
    }
    co_await HandleRequest(*request);
  }
}

// False when the session must end.
bool Session::OnReadTimeout() {
  const util::MonoTime now = server_.Clock().Now();
  // With a 30 s deadline, a miner still unauthorised at the first timeout after 30 s is dropped.
  if (!IsAuthorized() && now > auth_deadline_) {
    server_.Log().Warn("auth timeout for {}, disconnecting", identity_.remote_address);
    return false;
  }
  // Authorised or not, a session ends after more than 1800 s with no line.
  if (now - last_activity_ > kIdleDisconnect) return false;
  // In proxy mode difficulty follows the pool, so idle retargeting runs only for authorised solo
  // sessions.
  if (IsAuthorized() && !server_.IsProxyMode()) IdleRetarget();
  return true;
}

// Oversized lines and floods ban the IP and end the session.
bool Session::PassesLineLimits(const config::StratumConfig& settings, std::size_t length) {
  // Negative sizes clamp to 0, meaning no limit; with 16, a 16385-byte line is refused.
  const std::size_t max_line = static_cast<std::size_t>(std::max(settings.MaxLineSizeKB, 0)) * 1024;
  if (max_line > 0 && length > max_line) {
    server_.Log().Warn("session {} line too large ({} bytes, max {} KB) — banning {}", ID(), length,
                       settings.MaxLineSizeKB, RemoteIP());
    // With bans off, BanIP records nothing, yet the session still ends.
    server_.BanIP(RemoteIP(), "oversized stratum message");
    return false;
  }
  // The limiter is consulted only when MaxMsgPerSec is positive, so a disabled limit spends no
  // tokens.
  if (settings.MaxMsgPerSec > 0 && !limiter_.Allow()) {
    server_.Log().Warn("session {} message rate exceeded — banning {}", ID(), RemoteIP());
    server_.BanIP(RemoteIP(), "message rate limit exceeded");
    return false;
  }
  return true;
}

asio::awaitable<void> Session::HandleRequest(const wire::Request& request) {
  const std::string& name = request.method;
  // Submit, authorize and subscribe can wait and are awaited; configure and suggest_difficulty
  // finish at once.
  if (name == wire::method::kSubmit) {
    co_await HandleSubmit(request);
  } else if (name == wire::method::kAuthorize) {
    co_await HandleAuthorize(request);
  } else if (name == wire::method::kConfigure) {
    HandleConfigure(request);
  } else if (name == wire::method::kSubscribe) {
    co_await HandleSubscribe(request);
  } else if (name == wire::method::kSuggestDifficulty) {
    HandleSuggestDifficulty(request);
  } else if (name == wire::method::kExtranonceSubscribe) {
    // extranonce.subscribe is accepted with true and changes nothing else.
    Respond(request.id, true);
  } else {
    // Unknown methods get an error with a null result; the session goes on.
    RespondError(request.id, MakeError(ErrorKind::kUnknownMethod), nullptr);
    server_.Log().Debug("session {} unknown method: {}", ID(), name);
  }
}

void Session::Send(wire::SharedLine line) {
  // dispatch runs the push inline when already on the session's strand and queues it otherwise, so
  // writer_ is touched only there; the captured self keeps the session alive until then.
  asio::dispatch(socket_.get_executor(),
                 [self = shared_from_this(), line = std::move(line)]() mutable {
                   self->writer_.Push(std::move(line));
                 });
}

bool Session::RunsOn(const asio::execution_context& io) {
  // Compares by address the io_context behind the socket's strand with io; SendToEach uses it to
  // pick the sessions each thread serves.
  return &asio::query(socket_.get_executor(), asio::execution::context) == &io;
}

void Session::Send(std::string line) {
  Send(std::make_shared<const std::string>(std::move(line)));
}

void Session::Close() {
  // Like Send, the close runs on the session's strand, in order with the reader and writer.
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
}

void Session::CloseNow() {
  // Both Run's clean-up and Stop's Close reach here, so the second call returns at once.
  if (closed_) return;
  closed_ = true;
  wire::ErrorCode ignored;
  socket_.shutdown(wire::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // Cancelling wakes a pending ReadLine; stopping the writer ends RunWriter.
  reader_.Cancel();
  writer_.Stop();
}

void Session::Respond(const wire::RequestID& id, const wire::JSON& result) {
  Send(wire::EncodeResponse(id, result, std::nullopt));
}

void Session::RespondError(const wire::RequestID& id, const wire::StratumError& error,
                           const wire::JSON& result) {
  Send(wire::EncodeResponse(id, result, error));
}

void Session::SendSetDifficulty(double difficulty) {
  Send(wire::EncodeNotification(wire::method::kSetDifficulty, wire::JSON::array({difficulty})));
}

void Session::SendCurrentJob() {
  const JobPtr job = server_.CurrentJob();
  // Before the first template or pool job there is nothing to send; the next broadcast reaches the
  // miner instead.
  if (!job) {
    server_.Log().Info("no current job available for miner {} (waiting for block template)",
                       worker_name_);
    return;
  }
  // clean_jobs is true so the miner drops any earlier work.
  Send(EncodeJobNotification(*job, /*clean_jobs=*/true));
  server_.Log().Info("sent job {} to miner {}", job->id, worker_name_);
}

void Session::IdleRetarget() {
  double current = 0;
  double suggested = 0;
  {
    std::lock_guard lock(diff_mu_);
    current = current_diff_;
    suggested = suggested_diff_;
  }
  // diff_mu_ is not held while vardiff decides; it is taken again only to apply a change.
  const RetargetDecision decision = server_.Vardiff().CheckRetarget(vardiff_, current, suggested);
  if (!decision.changed) return;
  {
    std::lock_guard lock(diff_mu_);
    ApplyDifficultyChangeLocked(decision.new_difficulty);
  }
  server_.Log().Info("idle vardiff: {} difficulty -> {:.6f}", worker_name_,
                     decision.new_difficulty);
  ReportDifficultyChange(decision.new_difficulty);
}

void Session::ApplyDifficultyChangeLocked(double difficulty) {
  // The caller holds diff_mu_; the old difficulty is kept for shares on earlier jobs.
  old_diff_ = current_diff_;
  // Shares on jobs up to this one are still judged by the old difficulty.
  if (const JobPtr job = server_.CurrentJob()) diff_change_job_id_ = job->id;
  current_diff_ = difficulty;
  SendSetDifficulty(difficulty);
}

void Session::ReportDifficultyChange(double difficulty) {
  const auto& hook = server_.Hooks().OnDiffChanged;
  // Without a worker name, as before authorisation, nothing is reported.
  if (hook && !worker_name_.empty()) hook(worker_name_, difficulty);
}

double Session::ClampToVardiffBounds(double difficulty) const {
  const config::VardiffConfig settings = server_.VardiffSettings();
  // With MinDiff 1 and MaxDiff 1000, 0.5 becomes 1 and 5000 becomes 1000; MaxDiff 0 means no upper
  // bound, so 5000 stays.
  if (difficulty < settings.MinDiff) difficulty = settings.MinDiff;
  if (settings.MaxDiff > 0 && difficulty > settings.MaxDiff) difficulty = settings.MaxDiff;
  return difficulty;
}

void Session::SetProxyDifficulty(double difficulty) {
  std::lock_guard lock(diff_mu_);
  // An unchanged pool difficulty sends nothing, so miners get no repeated set_difficulty.
  if (difficulty != current_diff_) ApplyDifficultyChangeLocked(difficulty);
}

// Pass-through mode has no server-wide pool difficulty: the first miner's
// own pool difficulty stands for it.
void Session::AddDiagnostics(ProxyDiagnostics& diagnostics) const {
  std::lock_guard lock(diff_mu_);
  // Sessions without a worker name add nothing.
  if (worker_name_.empty()) return;
  if (diagnostics.upstream_diff == 0 && dedicated_ && dedicated_->Difficulty() > 0) {
    diagnostics.upstream_diff = dedicated_->Difficulty();
  }
  // The maps are keyed by worker name, so when two sessions share a name, the one visited last
  // sets the values.
  diagnostics.miner_diffs[worker_name_] = current_diff_;
  diagnostics.miner_dupes[worker_name_] = shares_duped_;
  diagnostics.miner_accepted[worker_name_] = shares_accepted_;
}

std::string Session::WorkerName() const {
  // diff_mu_ guards the worker name as well as the difficulty.
  std::lock_guard lock(diff_mu_);
  return worker_name_;
}

double Session::CurrentDifficulty() const {
  std::lock_guard lock(diff_mu_);
  return current_diff_;
}

MinerInfo Session::ToMinerInfo() const {
  // One lock covers every field, so the record is taken as a whole.
  std::lock_guard lock(diff_mu_);
  return MinerInfo{.id = ID(),
                   .worker_name = worker_name_,
                   .user_agent = user_agent_,
                   .ip_address = identity_.remote_address,
                   .connected_at = connected_at_,
                   .current_diff = current_diff_,
                   .shares_accepted = shares_accepted_,
                   .shares_rejected = shares_rejected_,
                   .shares_stale = shares_stale_,
                   .best_difficulty = best_difficulty_};
}

}  // namespace orefold::stratum
