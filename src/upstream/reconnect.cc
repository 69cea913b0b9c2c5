// The reconnect loop: after a lost connection it waits, redials and runs the
// whole handshake again, backing off while dials or handshakes fail.
#include "upstream/client_core.h"
#include "upstream/layout.h"
#include "util/duration_text.h"

namespace orefold::upstream {

asio::awaitable<void> ClientCore::ReconnectLoop() {
  std::chrono::milliseconds delay = settings_.reconnect_delay;
  while (!stopping_) {
    co_await WaitWhileConnected();
    if (stopping_) break;
    const std::chrono::milliseconds wait = requested_wait_.value_or(delay);
    requested_wait_.reset();
    log_.Info("reconnecting in {}...", util::DurationText(wait));
    backoff_timer_.expires_after(wait);
    co_await backoff_timer_.async_wait(kAsTuple);
    if (stopping_) break;
    delay = co_await Redial() ? settings_.reconnect_delay : NextDelay(delay);
  }
}

asio::awaitable<void> ClientCore::WaitWhileConnected() {
  while (connected_ && !stopping_) {
    lost_signal_.expires_at(asio::steady_timer::time_point::max());
    co_await lost_signal_.async_wait(kAsTuple);
  }
}

// True when the connection is back and the handshake passed. Unlike a first
// connect, a redial always authorises.
asio::awaitable<bool> ClientCore::Redial() {
  auto connection = co_await Dial();
  if (!connection) {
    if (!stopping_) log_.Error("reconnect dial failed: {}", connection.error().Message());
    co_return false;
  }
  if (stopping_) co_return false;
  Adopt(*connection);
  co_await Configure();
  if (Status ok = co_await Subscribe(); !ok) {
    log_.Error("reconnect subscribe failed: {}", ok.error().Message());
    CloseConnection(**connection, "reconnect subscribe failed");
    co_return false;
  }
  if (Status ok = co_await Authorize(); !ok) {
    log_.Error("reconnect authorize failed: {}", ok.error().Message());
    CloseConnection(**connection, "reconnect authorize failed");
    co_return false;
  }
  const PoolState state = State();
  log_.Info("reconnected to {} (en1={} en2_size={} local_en2={} vroll={})", url_,
            state.extranonce1, state.extranonce2_size, state.local_en2_size,
            state.version_rolling);
  EmitReconnect();
  co_return true;
}

// Doubling up to the cap, plus jitter so that many clients of one pool do not
// redial in step.
std::chrono::milliseconds ClientCore::NextDelay(std::chrono::milliseconds delay) {
  const auto doubled = std::min(2 * delay, settings_.max_reconnect_delay);
  if (settings_.reconnect_jitter.count() <= 0) return doubled;
  std::uniform_int_distribution<std::int64_t> jitter(0, settings_.reconnect_jitter.count() - 1);
  return doubled + std::chrono::milliseconds(jitter(random_));
}

}  // namespace orefold::upstream
