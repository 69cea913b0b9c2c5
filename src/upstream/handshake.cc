// The handshake with the pool (version rolling, subscribe, authorize), the
// first connect, and the authorisation of a miner's own worker.
#include <boost/asio/detached.hpp>

#include "upstream/client_core.h"
#include "upstream/layout.h"
#include "version/version.h"
#include "wire/message.h"

namespace orefold::upstream {
namespace {

using wire::JSON;

// The version bits we ask the pool to let miners roll.
constexpr std::string_view kRequestedVersionMask = "1fffe000";
// The fewest rolling bits asked of the pool, sent along with the mask.
constexpr int kMinVersionBits = 2;

// Builds [["version-rolling"], {"version-rolling.mask": mask, "version-rolling.min-bit-count":
// 2}].
JSON ConfigureParams() {
  JSON options = JSON::object();
  options["version-rolling.mask"] = kRequestedVersionMask;
  options["version-rolling.min-bit-count"] = kMinVersionBits;
  return JSON::array({JSON::array({"version-rolling"}), std::move(options)});
}

JSON SubscribeParams() {
  return JSON::array({"Orefold/" + std::string(version::Version)});
}

JSON AuthorizeParams(const std::string& worker, const std::string& password) {
  return JSON::array({worker, password});
}

}  // namespace

// Runs dial, adopt, configure, subscribe and an optional authorize in that order. connect_busy_
// refuses a second call while Dial is suspended, and reconnect_started_ refuses every call after a
// success. A failed handshake closes the connection and returns the error. ReconnectLoop starts
// only after full success.
asio::awaitable<Status> ClientCore::ConnectTask(bool authorize) {
  if (stopping_) co_return Fail("client stopped");
  if (connect_busy_ || connected_ || reconnect_started_) co_return Fail("already connected");
  connect_busy_ = true;
  auto connection = co_await Dial();
  connect_busy_ = false;
  if (!connection) co_return Fail("dial " + url_, connection.error());
  // Stop may have come during the dial; the dialled connection is then dropped and never adopted.
  if (stopping_) co_return Fail("client stopped");
  // The reader has to run before the calls below, because their answers arrive through it.
  Adopt(*connection);
  // Configure never fails the handshake; it only turns version rolling on or leaves it off.
  co_await Configure();
  Status ok = co_await Subscribe();
  if (!ok) ok = Fail("subscribe", ok.error());
  if (ok && authorize) {
    ok = co_await Authorize();
    if (!ok) ok = Fail("authorize", ok.error());
  }
  if (!ok) {
    // Closing also ends the reader that Adopt started.
    CloseConnection(**connection, "handshake failed: " + ok.error().Message());
    co_return ok;
  }
  const PoolState state = State();
  log_.Info("connected to {} (en1={} en2_size={} local_en2={} vroll={} auth={})", url_,
            state.extranonce1, state.extranonce2_size, state.local_en2_size, state.version_rolling,
            authorize);
  // From here on, redials belong to ReconnectLoop, and any later ConnectTask call is refused.
  reconnect_started_ = true;
  asio::co_spawn(strand_, ReconnectLoop(), asio::detached);
  co_return Status{};
}

asio::awaitable<void> ClientCore::Configure() {
  // Cleared first, so a grant from an earlier connection does not survive a refusal or an
  // unreadable answer.
  UpdateState([](PoolState& state) {
    state.version_rolling = false;
    state.version_mask.clear();
  });
  JSON params = ConfigureParams();
  const CallOutcome outcome =
      co_await Call(std::string(wire::method::kConfigure), std::move(params));
  // An unanswered call and a pool error both leave version rolling off and only log why.
  if (outcome.status != CallStatus::kAnswered || outcome.pool_error) {
    const std::string why = outcome.pool_error
                                ? "pool error " + wire::ToJSONText(outcome.value)
                                : CallError(outcome, wire::method::kConfigure).Message();
    log_.Info("mining.configure not supported: {} (version rolling disabled)", why);
    co_return;
  }
  auto grant = ParseConfigureResult(outcome.value);
  if (!grant) {
    log_.Info("mining.configure parse error: {} (version rolling disabled)",
              grant.error().Message());
  } else if (grant->granted) {
    UpdateState([&](PoolState& state) {
      state.version_rolling = true;
      state.version_mask = grant->mask;
    });
    log_.Info("version-rolling enabled (mask={})", grant->mask);
  } else {
    log_.Info("upstream did not accept version-rolling");
  }
}

asio::awaitable<Status> ClientCore::Subscribe() {
  // Params built outside co_await: g++ 12 cannot hold an initializer list across one.
  JSON params = SubscribeParams();
  const CallOutcome outcome =
      co_await Call(std::string(wire::method::kSubscribe), std::move(params));
  // A call failure passes the CallError through as it is; ConnectTask adds the "subscribe"
  // context.
  if (outcome.status != CallStatus::kAnswered) {
    co_return std::unexpected(CallError(outcome, wire::method::kSubscribe));
  }
  if (outcome.pool_error) co_return Fail("pool error " + wire::ToJSONText(outcome.value));
  auto subscription = ParseSubscribeResult(outcome.value);
  if (!subscription) co_return std::unexpected(subscription.error());
  ApplySubscription(*subscription);
  co_return Status{};
}

// A new extranonce recomputes the per-miner prefix, undoing SetPerMinerMode.
void ClientCore::ApplySubscription(const Subscription& subscription) {
  const ExtranonceLayout layout = LayoutFor(subscription.extranonce2_size);
  UpdateState([&](PoolState& state) {
    state.extranonce1 = subscription.extranonce1;
    state.extranonce2_size = subscription.extranonce2_size;
    state.prefix_bytes = layout.prefix_bytes;
    state.local_en2_size = layout.local_en2_size;
  });
}

asio::awaitable<Status> ClientCore::Authorize() {
  JSON params = AuthorizeParams(worker_name_, password_);
  const CallOutcome outcome =
      co_await Call(std::string(wire::method::kAuthorize), std::move(params));
  if (outcome.status != CallStatus::kAnswered) {
    co_return std::unexpected(CallError(outcome, wire::method::kAuthorize));
  }
  // Only a literal JSON true counts. false, null or any other value is a rejection.
  if (!outcome.pool_error && outcome.value == true) {
    authorized_ = true;
    co_return Status{};
  }
  co_return Fail("authorization rejected: " + wire::ToJSONText(outcome.value));
}

// Unlike Authorize, it leaves authorized_ alone and returns the pool's boolean, so false is a
// result and not an error. Only a failed call, a pool error or a non-boolean answer is an error.
asio::awaitable<Result<bool>> ClientCore::AuthorizeWorkerTask(std::string worker,
                                                              std::string password) {
  JSON params = AuthorizeParams(worker, password);
  const CallOutcome outcome =
      co_await Call(std::string(wire::method::kAuthorize), std::move(params));
  // A disconnect gets its own fixed message, ahead of the generic call error.
  if (outcome.status == CallStatus::kDisconnected)
    co_return Fail("upstream disconnected during auth");
  if (outcome.status != CallStatus::kAnswered) {
    co_return Fail("authorize " + worker, CallError(outcome, wire::method::kAuthorize));
  }
  if (outcome.pool_error)
    co_return Fail("authorization rejected: " + wire::ToJSONText(outcome.value));
  if (!outcome.value.is_boolean()) {
    co_return Fail("parse auth response",
                   Error(std::string("expected a boolean, got ") + outcome.value.type_name()));
  }
  co_return outcome.value.get<bool>();
}

}  // namespace orefold::upstream
