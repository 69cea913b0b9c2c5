// WebhookSender: delivers the webhook channels' messages from a bounded queue
// on its own thread, so that no network or share thread ever waits for a
// receiver. Each delivery passes the rate limiter (notify_limiter.h), then is
// tried with a time-out and retried with a doubling back-off; the last failure
// is reported as failed. A full queue refuses the delivery, reported failed.
//
// Threads: Post, Counts and SendNow from any thread; `perform` and `report`
// run on the sender's thread (SendNow: on the caller's). The destructor stops
// and joins the thread; deliveries still queued are dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "appcore/notify_event.h"
#include "appcore/notify_limiter.h"
#include "http/request.h"

namespace orefold::appcore {

struct SenderOptions {
  std::size_t capacity = 256;
  std::chrono::milliseconds timeout{5000};
  int retries = 3;  // after the first attempt
  std::chrono::steady_clock::duration first_backoff = std::chrono::seconds(2);
  std::chrono::steady_clock::duration window = std::chrono::minutes(1);  // the rate limit
};

struct Delivery {
  std::string channel{};  // "webhook", "ntfy", "discord", "telegram"
  NotifyMessage message{};
  std::function<http::Request(const NotifyMessage&)> build{};
};

struct ChannelCounts {
  std::uint64_t sent = 0;
  std::uint64_t failed = 0;
};

class WebhookSender {
 public:
  using Perform = std::function<http::Outcome(const http::Request&)>;
  // The channel, the stored events the message covered, whether it was sent,
  // and the receiver's answer or the failure (never the address).
  using Report = std::function<void(const std::string& channel, const NotifyMessage& message,
                                    bool sent, const std::string& answer)>;

  WebhookSender(SenderOptions options, Perform perform, Report report);
  ~WebhookSender();
  WebhookSender(const WebhookSender&) = delete;
  WebhookSender& operator=(const WebhookSender&) = delete;

  // False (and reported failed) when the queue is full.
  bool Post(Delivery delivery);
  // One attempt now on the calling thread, outside the limiter and the counts:
  // the receiver's answer ("200 OK") or why it failed.
  Result<std::string> SendNow(const Delivery& delivery) const;
  std::map<std::string, ChannelCounts> Counts() const;

 private:
  void Run(std::stop_token stop);
  void Deliver(const Delivery& delivery, std::stop_token stop);
  // The answer on success, else the failure; `retry` says whether another attempt may help.
  Result<std::string> Attempt(const Delivery& delivery, bool& retry) const;
  void Count(const std::string& channel, bool sent);

  const SenderOptions options_;
  const Perform perform_;
  const Report report_;
  mutable std::mutex mu_;  // guards queue_ and counts_
  std::condition_variable_any wake_;
  std::deque<Delivery> queue_;
  std::map<std::string, ChannelCounts> counts_;
  NotifyLimiter limiter_;                          // the worker thread's own
  std::map<std::string, Delivery> held_builders_;  // the worker thread's own: by channel
  std::jthread worker_;                            // last: stopped first
};

}  // namespace orefold::appcore
