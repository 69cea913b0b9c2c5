// Share forwarding: mining.submit and the pool's verdict.
#include "upstream/client_core.h"
#include "wire/message.h"

namespace orefold::upstream {
namespace {

// Written straight to text on the caller's thread: the I/O thread only adds
// the id.
std::string SubmitParams(const ShareSubmission& share) {
  std::string params = "[";
  for (const std::string* field : {&share.worker, &share.job_id, &share.extranonce2, &share.ntime,
                                   &share.nonce, &share.version_bits}) {
    if (field == &share.version_bits && field->empty()) break;
    if (params.size() > 1) params += ',';
    wire::AppendJSONString(*field, params);
  }
  params += ']';
  return params;
}

constexpr std::string_view kDisconnected = "upstream disconnected";

}  // namespace

void ClientCore::SubmitShareAsync(const ShareSubmission& share,
                                  std::function<void(SubmitVerdict)> done) {
  if (!connected_) return done({false, std::string(kDisconnected)});
  proxy_log_.Info("[SUBMIT-OUT] worker={} job={} en2={} ntime={} nonce={} vbits={}", share.worker,
                  share.job_id, share.extranonce2, share.ntime, share.nonce, share.version_bits);
  SubmitTask task{this, SubmitParams(share),
                  [this, done = std::move(done)](CallOutcome outcome) { done(Verdict(outcome)); }};
  // A refused post (Stop began) leaves `task` untouched, so it can still answer.
  if (!Post(std::move(task))) task.reply({CallStatus::kDisconnected, {}, false});
}

void ClientCore::SubmitTask::operator()() {
  core->StartCall(std::string(wire::method::kSubmit), std::move(params_json), std::move(reply));
}

// Anything but a plain true is a rejection, with the pool's answer as the
// reason (an error array of code, message and traceback, or false).
SubmitVerdict ClientCore::Verdict(const CallOutcome& outcome) const {
  if (outcome.status == CallStatus::kAnswered) {
    const std::string raw = wire::ToJSONText(outcome.value);
    proxy_log_.Info("[SUBMIT-RESP] raw={}", raw);
    if (!outcome.pool_error && outcome.value == true) return {true, ""};
    return {false, raw};
  }
  const std::string error = CallError(outcome, wire::method::kSubmit).Message();
  proxy_log_.Info("[SUBMIT-RESP] ERROR: {}", error);
  if (outcome.status == CallStatus::kDisconnected) return {false, std::string(kDisconnected)};
  return {false, "submit error: " + error};
}

}  // namespace orefold::upstream
