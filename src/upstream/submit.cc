// Share forwarding: mining.submit and the pool's verdict.
#include "stratum/message.h"
#include "upstream/client_core.h"

namespace orefold::upstream {
namespace {

stratum::Json SubmitParams(const ShareSubmission& share) {
  stratum::Json params = stratum::Json::array(
      {share.worker, share.job_id, share.extranonce2, share.ntime, share.nonce});
  if (!share.version_bits.empty()) params.push_back(share.version_bits);
  return params;
}

constexpr std::string_view kDisconnected = "upstream disconnected";

}  // namespace

void ClientCore::SubmitShareAsync(const ShareSubmission& share,
                                  std::function<void(SubmitVerdict)> done) {
  if (!connected_) return done({false, std::string(kDisconnected)});
  proxy_log_.Info("[SUBMIT-OUT] worker={} job={} en2={} ntime={} nonce={} vbits={}", share.worker,
                  share.job_id, share.extranonce2, share.ntime, share.nonce, share.version_bits);
  auto reply = [this, done](CallOutcome outcome) { done(Verdict(outcome)); };
  const bool posted = Post([this, params = SubmitParams(share), reply]() mutable {
    StartCall(std::string(stratum::method::kSubmit), std::move(params), std::move(reply));
  });
  if (!posted) done({false, std::string(kDisconnected)});
}

// Anything but a plain true is a rejection, with the pool's answer as the
// reason (an error array of code, message and traceback, or false).
SubmitVerdict ClientCore::Verdict(const CallOutcome& outcome) const {
  if (outcome.status == CallStatus::kAnswered) {
    const std::string raw = stratum::ToJsonText(outcome.value);
    proxy_log_.Info("[SUBMIT-RESP] raw={}", raw);
    if (!outcome.pool_error && outcome.value == true) return {true, ""};
    return {false, raw};
  }
  const std::string error = CallError(outcome, stratum::method::kSubmit).Message();
  proxy_log_.Info("[SUBMIT-RESP] ERROR: {}", error);
  if (outcome.status == CallStatus::kDisconnected) return {false, std::string(kDisconnected)};
  return {false, "submit error: " + error};
}

}  // namespace orefold::upstream
