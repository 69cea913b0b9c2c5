// ClientCore lifecycle: the I/O thread, Stop, the blocking entry points and
// the state other threads read.
#include "upstream/client_core.h"

#include <future>

#include "upstream/layout.h"

namespace orefold::upstream {
namespace {

// How long Stop waits for the I/O thread to finish its work before it stops
// the event loop outright.
constexpr std::chrono::milliseconds kStopGrace{500};

constexpr std::string_view kBlockingOnIoThread =
    "blocking client call from the client's own thread";

template <class T>
T Failed(std::string_view message) {
  return T(std::unexpected(Error(std::string(message))));
}

}  // namespace

ClientCore::ClientCore(std::string url, std::string worker_name, std::string password,
                       std::shared_ptr<logger::Logger> log, ClientSettings settings)
    : url_(std::move(url)),
      worker_name_(std::move(worker_name)),
      password_(std::move(password)),
      settings_(settings),
      log_(log, "upstream"),
      proxy_log_(log, "proxy"),
      strand_(asio::make_strand(io_)),
      work_(asio::make_work_guard(io_)),
      resolver_(strand_),
      dial_timer_(strand_),
      lost_signal_(strand_),
      backoff_timer_(strand_),
      expiry_timer_(strand_),
      random_(std::random_device{}()) {
  std::packaged_task<void()> run([this] { io_.run(); });
  io_done_ = run.get_future().share();
  io_thread_ = std::jthread(std::move(run));
}

ClientCore::~ClientCore() {
  Stop();
  if (io_thread_.joinable()) io_thread_.join();
}

// Runs `task` on the strand and waits for it on the calling thread.
template <class T>
T ClientCore::RunBlocking(asio::awaitable<T> task) {
  if (OnIoThread()) return Failed<T>(kBlockingOnIoThread);
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  const bool posted = Post([this, promise, task = std::move(task)]() mutable {
    asio::co_spawn(strand_, std::move(task), [promise](std::exception_ptr fault, T value) {
      promise->set_value(fault ? Failed<T>("client fault") : std::move(value));
    });
  });
  if (!posted) return Failed<T>("client stopped");
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the loop was stopped outright
    return Failed<T>("client stopped");
  }
}

Status ClientCore::Connect(bool authorize) {
  return RunBlocking(ConnectTask(authorize));
}

Result<bool> ClientCore::AuthorizeWorker(const std::string& worker, const std::string& password) {
  if (!connected_.load()) return Fail("upstream not connected");
  return RunBlocking(AuthorizeWorkerTask(worker, password.empty() ? "x" : password));
}

void ClientCore::Stop() {
  {
    std::lock_guard lock(lifecycle_mu_);
    if (stop_requested_) return;
    stop_requested_ = true;
    asio::post(strand_, [this] { Shutdown(); });
  }
  const bool was_running = running_.exchange(false);
  work_.reset();
  // Inside a hook only the signal is given; the destructor joins.
  if (!OnIoThread()) {
    if (io_done_.wait_for(kStopGrace) != std::future_status::ready) io_.stop();
    if (io_thread_.joinable()) io_thread_.join();
  }
  if (was_running) log_.Info("client stopped");
}

// Ends every task on the strand: the dial, the reconnect loop's waits, the
// connection (its reader and writer) and every waiting call.
void ClientCore::Shutdown() {
  stopping_ = true;
  resolver_.cancel();
  if (dialing_) dialing_->Close("client stopped");
  dial_timer_.cancel();
  lost_signal_.cancel();
  backoff_timer_.cancel();
  expiry_timer_.cancel();
  if (current_) CloseConnection(*current_, "client stopped");
  FailPendingCalls(CallStatus::kStopped);
}

// Every waiting call is answered now; nothing sent on this connection is
// ever sent again.
void ClientCore::CloseConnection(Connection& connection, std::string reason) {
  connection.Close(std::move(reason));
  if (&connection != current_.get()) return;
  connected_ = false;
  authorized_ = false;
  FailPendingCalls(stopping_ ? CallStatus::kStopped : CallStatus::kDisconnected);
}

void ClientCore::SetHooks(ClientHooks hooks) {
  std::lock_guard lock(hooks_mu_);
  hooks_ = std::move(hooks);
}

std::optional<JobParams> ClientCore::DrainEarlyJob() {
  std::lock_guard lock(hooks_mu_);
  return std::exchange(early_job_, std::nullopt);
}

PoolState ClientCore::State() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

void ClientCore::UpdateState(const std::function<void(PoolState&)>& change) {
  std::lock_guard lock(state_mu_);
  change(state_);
}

void ClientCore::SetPerMinerMode() {
  UpdateState([](PoolState& state) {
    state.prefix_bytes = 0;
    state.local_en2_size = state.extranonce2_size;
  });
}

std::pair<std::string, int> ClientCore::AssignMinerPrefix() {
  const PoolState state = State();
  if (state.prefix_bytes == 0) return {"", state.local_en2_size};
  const std::uint32_t counter = next_miner_prefix_.fetch_add(1) + 1;
  return {FormatMinerPrefix(counter, state.prefix_bytes), state.local_en2_size};
}

}  // namespace orefold::upstream
