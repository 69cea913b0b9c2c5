/*
 * Runs one worker thread that drains the queue in batches, passes each delivery through the
 * limiter, and sends what the limiter lets through, with retries. Messages the limiter holds back
 * are released later by limiter_.Due and sent with the builder last remembered for their channel
 * in held_builders_. Per-channel counts share mu_ with the queue, while only the worker touches
 * the limiter and the held builders.
 */
#include "appcore/webhook_sender.h"

#include <fmt/format.h>

namespace orefold::appcore {

WebhookSender::WebhookSender(SenderOptions options, Perform perform, Report report)
    : options_(options),
      perform_(std::move(perform)),
      report_(std::move(report)),
      limiter_(options.window),
      worker_([this](std::stop_token stop) { Run(stop); }) {}

WebhookSender::~WebhookSender() {
  worker_.request_stop();
  wake_.notify_all();
}

bool WebhookSender::Post(Delivery delivery) {
  {
    std::lock_guard lock(mu_);
    // Capacity is checked under the lock, but a refusal is counted and reported after the lock is
    // released, because Count takes mu_ itself.
    if (queue_.size() < options_.capacity) {
      queue_.push_back(std::move(delivery));
      wake_.notify_one();
      return true;
    }
  }
  Count(delivery.channel, false);
  if (report_) report_(delivery.channel, delivery.message, false, "queue full");
  return false;
}

std::map<std::string, ChannelCounts> WebhookSender::Counts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

void WebhookSender::Count(const std::string& channel, bool sent) {
  std::lock_guard lock(mu_);
  ChannelCounts& counts = counts_[channel];
  ++(sent ? counts.sent : counts.failed);
}

void WebhookSender::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::deque<Delivery> batch;
    {
      std::unique_lock lock(mu_);
      // The wait ends when a delivery arrives, when stop is asked, or when the limiter's next held
      // message falls due. With nothing held, it waits without a deadline.
      const auto next = limiter_.NextDue();
      const auto ready = [this] { return !queue_.empty(); };
      if (next) {
        wake_.wait_until(lock, stop, *next, ready);
      } else {
        wake_.wait(lock, stop, ready);
      }
      // Taking the whole queue lets deliveries, which may block for seconds, run without holding
      // mu_.
      batch.swap(queue_);
    }
    for (Delivery& delivery : batch) {
      auto now = std::chrono::steady_clock::now();
      auto message = limiter_.Offer(delivery.channel, std::move(delivery.message), now);
      if (!message) {
        // Only the builder is kept, because the limiter holds the message; a later builder for the
        // same channel replaces it.
        held_builders_.insert_or_assign(delivery.channel,
                                        Delivery{delivery.channel, {}, delivery.build});
        continue;
      }
      delivery.message = std::move(*message);
      Deliver(delivery, stop);
    }
    for (auto& [channel, message] : limiter_.Due(std::chrono::steady_clock::now())) {
      const auto builder = held_builders_.find(channel);
      if (builder == held_builders_.end()) continue;
      Deliver(Delivery{channel, std::move(message), builder->second.build}, stop);
    }
  }
}

void WebhookSender::Deliver(const Delivery& delivery, std::stop_token stop) {
  auto backoff = options_.first_backoff;
  std::string last;
  // With retries 3 and first_backoff 2 s, there are up to four attempts, with sleeps of 2, 4 and 8
  // s between them; a stop ends the sleep at once.
  for (int attempt = 0; attempt <= options_.retries && !stop.stop_requested(); ++attempt) {
    if (attempt > 0) {
      std::mutex sleep_mu;
      std::unique_lock sleep_lock(sleep_mu);
      std::condition_variable_any().wait_for(sleep_lock, stop, backoff, [] { return false; });
      backoff *= 2;
    }
    bool retry = false;
    auto answer = Attempt(delivery, retry);
    if (answer) {
      Count(delivery.channel, true);
      if (report_) report_(delivery.channel, delivery.message, true, *answer);
      return;
    }
    last = answer.error().Message();
    if (!retry) break;
  }
  Count(delivery.channel, false);
  if (report_) report_(delivery.channel, delivery.message, false, last);
}

Result<std::string> WebhookSender::Attempt(const Delivery& delivery, bool& retry) const {
  http::Request request = delivery.build(delivery.message);
  request.timeout = options_.timeout;
  request.http1_only = true;
  const http::Outcome outcome = perform_(request);
  if (!outcome) {
    // A cancelled request is not retried; any other transport failure is.
    retry = outcome.error().kind != http::Failure::Kind::kCancelled;
    // libcurl's text names the host at most, never the path that holds a key.
    return Fail(outcome.error().error.Message());
  }
  if (outcome->status >= 200 && outcome->status < 300) return outcome->status_text;
  // A receiver that refuses the message (4xx but 408 and 429) will refuse it again.
  retry = outcome->status >= 500 || outcome->status == 408 || outcome->status == 429;
  return Fail(fmt::format("answered {}", outcome->status_text));
}

Result<std::string> WebhookSender::SendNow(const Delivery& delivery) const {
  bool retry = false;
  return Attempt(delivery, retry);
}

}  // namespace orefold::appcore
