// The session's handlers for mining.subscribe, mining.authorize,
// mining.configure and mining.suggest_difficulty. All run on the strand.
#include <fmt/format.h>

#include <map>

#include "stratum/payout_mismatch.h"
#include "stratum/server_core.h"
#include "stratum/session.h"
#include "util/hex.h"

namespace orefold::stratum {
namespace {

// The version bits miners may roll when the server has no narrower mask.
constexpr std::uint32_t kDefaultVersionMask = 0x1FFFE000;

// A malformed list of names counts as no list.
std::vector<std::string> ExtensionNames(const wire::Params& params) {
  std::vector<std::string> names;
  if (params.empty() || !params[0].is_array()) return names;
  for (const wire::JSON& name : params[0]) {
    if (!name.is_string()) return {};
    names.push_back(name.get<std::string>());
  }
  return names;
}

// The miner's mask when it is given as 8 hex digits.
std::optional<std::uint32_t> RequestedMask(const wire::JSON& extension_params) {
  const auto it = extension_params.find("version-rolling.mask");
  if (it == extension_params.end() || !it->is_string()) return std::nullopt;
  return util::HexUint32(it->get<std::string>());
}

}  // namespace

asio::awaitable<void> Session::HandleSubscribe(const wire::Request& request) {
  if (auto agent = wire::ParamString(request.params, 0); agent && !agent->empty()) {
    std::lock_guard lock(diff_mu_);
    user_agent_ = std::move(*agent);
  }
  ApplyUserAgentStartDifficulty();
  int extranonce2_size = server_.Extranonce2Size();
  const std::uint32_t granted_mask = version_mask_;
  // Pass-through proxy mode opens the miner's own pool connection here and
  // announces that pool's extranonce instead.
  if (server_.Hooks().OnMinerSubscribe) {
    if (!co_await OpenDedicatedUpstream(request.id)) co_return;
    extranonce2_size = dedicated_en2_size_;
  }
  subscribed_ = true;
  const wire::JSON subscriptions =
      wire::JSON::array({wire::JSON::array({wire::method::kSetDifficulty, ID()}),
                         wire::JSON::array({wire::method::kNotify, ID()})});
  Respond(request.id, wire::JSON::array({subscriptions, identity_.extranonce1, extranonce2_size}));
  SendSetDifficulty(CurrentDifficulty());
  // A mask granted before the miner's pool was known, narrowed to that pool's.
  if (granted_mask != version_mask_) SendVersionMask();
  server_.Log().Info("miner {} subscribed (extranonce1={} en2size={} ua={})",
                     identity_.remote_address, identity_.extranonce1, extranonce2_size,
                     user_agent_);
}

// Small devices get the minimum difficulty unless the miner asked for a floor.
void Session::ApplyUserAgentStartDifficulty() {
  std::lock_guard lock(diff_mu_);
  if (user_agent_.empty() || suggested_diff_ != 0) return;
  const double start = server_.Vardiff().StartDiffForUA(user_agent_);
  if (start == current_diff_) return;
  current_diff_ = start;
  server_.Log().Info("UA auto-detect: {} start difficulty -> {:.6f}", user_agent_, start);
}

asio::awaitable<void> Session::HandleAuthorize(const wire::Request& request) {
  if (!subscribed_) {
    RespondError(request.id, MakeError(ErrorKind::kNotSubscribed));
    co_return;
  }
  const std::string worker = wire::ParamString(request.params, 0).value_or("");
  if (worker.empty()) {
    RespondError(request.id, MakeError(ErrorKind::kEmptyWorkerName));
    co_return;
  }
  const std::string password = wire::ParamString(request.params, 1).value_or("");
  if (Dedicated()) {
    co_await AuthorizeOnDedicated(request.id, worker, password);
    co_return;
  }
  if (const auto& hook = server_.Hooks().OnMinerAuthorize) {
    const AuthorizeVerdict verdict = hook(worker, password);
    if (!verdict.allowed) {
      const wire::StratumError error = AuthorizeHookRejected(verdict.reason);
      RespondError(request.id, error);
      server_.Log().Info("miner {} rejected ({}): {}", identity_.remote_address, worker,
                         error.message);
      co_return;
    }
  }
  CompleteAuthorize(request.id, worker);
}

void Session::CompleteAuthorize(const wire::RequestID& id, const std::string& worker) {
  {
    std::lock_guard lock(diff_mu_);
    worker_name_ = worker;
  }
  authorized_ = true;
  Respond(id, true);
  server_.Log().Info("miner {} authorized as {}", identity_.remote_address, worker);
  if (server_.IsProxyMode()) {
    TakeUpstreamDifficulty();
  } else {
    WarnPayoutMismatch(worker);
    RestoreWorkerDifficulty(worker);
  }
  if (const auto& hook = server_.Hooks().OnMinerConnected) hook(ToMinerInfo());
  SendCurrentJob();
}

// Proxy modes: the miner works at the pool's difficulty once it is known.
void Session::TakeUpstreamDifficulty() {
  const double upstream = server_.UpstreamDifficulty();
  if (!(upstream > 0)) return;
  std::lock_guard lock(diff_mu_);
  current_diff_ = upstream;
  SendSetDifficulty(upstream);
}

// A reconnecting miner gets back the difficulty it had reached, so that it
// does not start over from the start difficulty.
void Session::RestoreWorkerDifficulty(const std::string& worker) {
  const auto& lookup = server_.Hooks().LookupWorkerDiff;
  if (!lookup || CurrentDifficulty() != server_.Vardiff().StartDiff()) return;
  const double stored = lookup(worker);
  if (!(stored > 0)) return;
  const double difficulty = ClampToVardiffBounds(stored);
  {
    std::lock_guard lock(diff_mu_);
    current_diff_ = difficulty;
    SendSetDifficulty(difficulty);
  }
  server_.Log().Info("restored difficulty {:.6f} for {}", difficulty, worker);
}

// In solo mode the coinbase pays the configured address, whatever the
// username says; miners that expect otherwise are told in the log.
void Session::WarnPayoutMismatch(const std::string& worker) {
  const JobManager& jobs = server_.Jobs();
  const std::string configured = jobs.PayoutAddress();
  const auto username = PayoutMismatch(&jobs.Coin(), configured, worker);
  if (!username) return;
  server_.Log().Warn(
      "miner {} authorized with username {}, a valid {} address that differs from the "
      "configured payout address {} — in SOLO mode the coinbase pays the CONFIGURED address, "
      "not the username. If {} should be paid, set it as Settings → Payout Address.",
      identity_.remote_address, QuoteText(*username), jobs.Coin().Name, QuoteText(configured),
      QuoteText(*username));
}

void Session::HandleConfigure(const wire::Request& request) {
  const wire::JSON extension_params = request.params.size() > 1 && request.params[1].is_object()
                                          ? request.params[1]
                                          : wire::JSON::object();
  std::map<std::string, wire::JSON> granted;  // answered in ascending byte order of the keys
  for (const std::string& name : ExtensionNames(request.params)) {
    if (name == "version-rolling") {
      const auto mask = GrantVersionRolling(extension_params);
      granted["version-rolling"] = mask.has_value();
      if (mask) granted["version-rolling.mask"] = fmt::format("{:08x}", *mask);
    } else if (name == "minimum-difficulty") {
      granted["minimum-difficulty"] = ConfigureMinimumDifficulty(extension_params);
    } else {
      granted[name] = false;
    }
  }
  wire::JSON result = wire::JSON::object();
  for (auto& [key, value] : granted) result[key] = std::move(value);
  Respond(request.id, result);
  const double current = CurrentDifficulty();
  if (current != server_.Vardiff().StartDiff()) SendSetDifficulty(current);
}

// The proxy modes narrow the server mask to the pool's, and refuse version
// rolling when the pool offers none.
std::optional<std::uint32_t> Session::GrantVersionRolling(const wire::JSON& extension_params) {
  const auto requested = RequestedMask(extension_params);
  requested_mask_ = requested.value_or(0xFFFFFFFF);
  std::uint32_t pool_mask = server_.ProxyVersionMask();
  if (const auto upstream = Dedicated()) {
    pool_mask =
        upstream->VersionRolling() ? util::HexUint32(upstream->VersionMask()).value_or(0) : 0;
  }
  if (server_.IsProxyMode() && pool_mask == 0) {
    version_mask_ = 0;
    server_.Log().Info("session {} version-rolling denied (upstream doesn't support it)", ID());
    return std::nullopt;
  }
  std::uint32_t mask = server_.IsProxyMode() ? pool_mask : kDefaultVersionMask;
  if (requested) mask &= *requested;
  version_mask_ = mask;
  server_.Log().Info("session {} version-rolling enabled (mask={:08x})", ID(), mask);
  return mask;
}

// Replaces the current difficulty (it is not kept as a floor).
bool Session::ConfigureMinimumDifficulty(const wire::JSON& extension_params) {
  const auto it = extension_params.find("minimum-difficulty.value");
  if (it == extension_params.end() || !it->is_number() || !(it->get<double>() > 0)) return false;
  const double difficulty = ClampToVardiffBounds(it->get<double>());
  {
    std::lock_guard lock(diff_mu_);
    current_diff_ = difficulty;
  }
  server_.Log().Info("session {} minimum-difficulty set to {:.6f}", ID(), difficulty);
  return true;
}

// Stored as the floor of later retargets; the current difficulty stays.
void Session::HandleSuggestDifficulty(const wire::Request& request) {
  const auto value = wire::ParamFloat(request.params, 0);
  if (!value) {
    RespondError(request.id, MakeError(ErrorKind::kInvalidDifficulty));
    return;
  }
  const double floor = ClampToVardiffBounds(*value);
  double current = 0;
  {
    std::lock_guard lock(diff_mu_);
    suggested_diff_ = floor;
    current = current_diff_;
  }
  Respond(request.id, true);
  server_.Log().Info(
      "miner {} suggested difficulty: {:.6f} (stored as vardiff floor, currentDiff unchanged at "
      "{:.6f})",
      worker_name_, floor, current);
}

}  // namespace orefold::stratum
