// Requests to the pool and their answers: ids, the table of waiting calls,
// per-request deadlines, and the answers given when the connection ends.
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "stratum/message.h"
#include "upstream/client_core.h"

namespace orefold::upstream {

Error CallError(const CallOutcome& outcome, std::string_view method) {
  switch (outcome.status) {
    case CallStatus::kAnswered:
      return Error("answered");
    case CallStatus::kNotConnected:
      return Error("not connected");
    case CallStatus::kDisconnected:
      return Error("upstream disconnected");
    case CallStatus::kStopped:
      return Error("client stopped");
    case CallStatus::kTimeout:
      break;
  }
  return Error(fmt::format("timeout waiting for {} response", method));
}

// Answers are always posted, never given inline: a reply resumes its caller's
// coroutine, which must not run inside the reader or inside Shutdown.
void ClientCore::ReplyLater(CallReply reply, CallOutcome outcome) {
  asio::post(strand_, [reply = std::move(reply), outcome = std::move(outcome)]() mutable {
    reply(std::move(outcome));
  });
}

void ClientCore::StartCall(std::string method, stratum::Json params, CallReply reply) {
  if (stopping_) return ReplyLater(std::move(reply), {CallStatus::kStopped, {}, false});
  if (!current_ || current_->IsClosed()) {
    return ReplyLater(std::move(reply), {CallStatus::kNotConnected, {}, false});
  }
  const std::int64_t id = ++next_id_;
  current_->Send(stratum::EncodeRequest(stratum::RequestId::FromInteger(id), method, params));
  auto timer = std::make_unique<asio::steady_timer>(strand_, settings_.request_timeout);
  timer->async_wait([this, id](const ErrorCode& error) {
    if (!error) ExpireCall(id);
  });
  pending_.emplace(id, PendingCall{std::move(method), std::move(reply), std::move(timer)});
}

asio::awaitable<CallOutcome> ClientCore::Call(std::string method, stratum::Json params) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(CallOutcome)>(
      [this](auto handler, std::string method, stratum::Json params) {
        StartCall(std::move(method), std::move(params),
                  [handler = std::move(handler)](CallOutcome outcome) mutable {
                    std::move(handler)(std::move(outcome));
                  });
      },
      asio::use_awaitable, std::move(method), std::move(params));
}

void ClientCore::Answer(std::int64_t id, CallOutcome outcome) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) {
    log_.Debug("answer to unknown request id {} dropped", id);
    return;
  }
  PendingCall call = std::move(it->second);
  pending_.erase(it);
  call.timer->cancel();
  ReplyLater(std::move(call.reply), std::move(outcome));
}

void ClientCore::ExpireCall(std::int64_t id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  PendingCall call = std::move(it->second);
  pending_.erase(it);
  ReplyLater(std::move(call.reply), {CallStatus::kTimeout, {}, false});
}

void ClientCore::FailPendingCalls(CallStatus status) {
  auto calls = std::exchange(pending_, {});
  for (auto& [id, call] : calls) {
    call.timer->cancel();
    ReplyLater(std::move(call.reply), {status, {}, false});
  }
}

}  // namespace orefold::upstream
