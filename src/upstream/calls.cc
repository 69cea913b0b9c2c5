// Requests to the pool and their answers: ids, the table of waiting calls,
// their deadlines, and the answers given when the connection ends.
#include <fmt/format.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "upstream/client_core.h"
#include "wire/json_writer.h"

namespace orefold::upstream {
namespace {

// {"id":N,"method":"...","params":[...]} and a line feed, as pools expect it.
std::string RequestLine(std::int64_t id, std::string_view method, std::string_view params_json) {
  std::string line = "{\"id\":" + std::to_string(id) + ",\"method\":";
  wire::AppendJSONString(method, line);
  line += ",\"params\":";
  line += params_json;
  line += "}\n";
  return line;
}

}  // namespace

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

void ClientCore::StartCall(std::string method, std::string params_json, CallReply reply) {
  if (stopping_) return ReplyLater(std::move(reply), {CallStatus::kStopped, {}, false});
  if (!current_ || current_->IsClosed()) {
    return ReplyLater(std::move(reply), {CallStatus::kNotConnected, {}, false});
  }
  const std::int64_t id = ++next_id_;
  current_->Send(RequestLine(id, method, params_json));
  pending_.emplace(id, PendingCall{std::move(method), std::move(reply)});
  ScheduleExpiry(id);
}

asio::awaitable<CallOutcome> ClientCore::Call(std::string method, const wire::JSON& params) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(CallOutcome)>(
      [this](auto handler, std::string method, std::string params_json) {
        StartCall(std::move(method), std::move(params_json),
                  [handler = std::move(handler)](CallOutcome outcome) mutable {
                    std::move(handler)(std::move(outcome));
                  });
      },
      asio::use_awaitable, std::move(method), wire::ToJSONText(params));
}

void ClientCore::Answer(std::int64_t id, CallOutcome outcome) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) {
    log_.Debug("answer to unknown request id {} dropped", id);
    return;
  }
  CallReply reply = std::move(it->second.reply);
  pending_.erase(it);
  DropAnsweredDeadlines();
  ReplyLater(std::move(reply), std::move(outcome));
}

void ClientCore::ScheduleExpiry(std::int64_t id) {
  deadlines_.push_back({std::chrono::steady_clock::now() + settings_.request_timeout, id});
  if (deadlines_.size() == 1) ArmExpiryTimer();
}

void ClientCore::ArmExpiryTimer() {
  expiry_timer_.expires_at(deadlines_.front().at);
  expiry_timer_.async_wait([this](const ErrorCode& error) {
    if (!error) ExpireDue();
  });
}

void ClientCore::ExpireDue() {
  const auto now = std::chrono::steady_clock::now();
  while (!deadlines_.empty() && deadlines_.front().at <= now) {
    const std::int64_t id = deadlines_.front().id;
    deadlines_.pop_front();
    const auto it = pending_.find(id);
    if (it == pending_.end()) continue;  // answered meanwhile
    CallReply reply = std::move(it->second.reply);
    pending_.erase(it);
    ReplyLater(std::move(reply), {CallStatus::kTimeout, {}, false});
  }
  DropAnsweredDeadlines();
  if (!deadlines_.empty()) ArmExpiryTimer();
}

// Pools answer in order, so this keeps the queue about as long as the number
// of calls in flight.
void ClientCore::DropAnsweredDeadlines() {
  while (!deadlines_.empty() && !pending_.contains(deadlines_.front().id)) deadlines_.pop_front();
}

void ClientCore::FailPendingCalls(CallStatus status) {
  auto calls = std::exchange(pending_, {});
  deadlines_.clear();
  for (auto& [id, call] : calls) ReplyLater(std::move(call.reply), {status, {}, false});
}

}  // namespace orefold::upstream
