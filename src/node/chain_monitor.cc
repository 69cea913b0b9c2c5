#include "node/chain_monitor.h"

#include "node/stop_wait.h"

namespace orefold::node {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDefaultPollInterval{500};

// The next tick of a ticker: at most one tick that fell due while we were busy
// stays pending (it fires at once); older ones are dropped.
Clock::time_point NextTick(Clock::time_point tick, Clock::duration interval) {
  const Clock::time_point now = Clock::now();
  tick += interval;
  while (tick + interval <= now) tick += interval;
  return tick;
}

}  // namespace

ChainMonitor::ChainMonitor(std::shared_ptr<NodeRPC> client, std::chrono::milliseconds poll_interval,
                           std::vector<std::string> rules)
    : client_(std::move(client)),
      poll_interval_(poll_interval.count() > 0 ? poll_interval : kDefaultPollInterval),
      rules_(std::move(rules)) {}

ChainMonitor::~ChainMonitor() {
  Stop();
}

void ChainMonitor::Start() {
  thread_ = std::jthread([this](std::stop_token stop) { PollLoop(stop); });
}

void ChainMonitor::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

Result<chain::BlockTemplate> ChainMonitor::RefreshTemplate(std::stop_token stop) {
  return client_->GetBlockTemplate(rules_, std::move(stop));
}

void ChainMonitor::PollLoop(std::stop_token stop) {
  const bool refreshing = refresh_interval_.count() > 0;
  Clock::time_point next_poll = Clock::now() + poll_interval_;
  Clock::time_point next_refresh =
      refreshing ? Clock::now() + refresh_interval_ : Clock::time_point::max();
  CheckNewBlock(stop);
  while (!stop.stop_requested()) {
    if (WaitUntilStopped(stop, std::min(next_poll, next_refresh))) return;
    if (next_refresh <= next_poll) {
      RefreshCurrentTemplate(stop);
      next_refresh = NextTick(next_refresh, refresh_interval_);
    } else {
      CheckNewBlock(stop);
      next_poll = NextTick(next_poll, poll_interval_);
    }
  }
}

void ChainMonitor::CheckNewBlock(std::stop_token stop) {
  auto hash = client_->GetBestBlockHash(stop);
  if (!hash) return ReportError("getbestblockhash", hash.error(), stop);
  if (*hash == last_block_hash_) return;
  // Stored before the fetch: a failed fetch is not retried until the tip moves
  // again; the next refresh supplies a template meanwhile.
  last_block_hash_ = *hash;
  if (!on_new_block_) return;
  auto tmpl = client_->GetBlockTemplate(rules_, stop);
  if (!tmpl) return ReportError("getblocktemplate", tmpl.error(), stop);
  on_new_block_(std::move(*tmpl));
}

void ChainMonitor::RefreshCurrentTemplate(std::stop_token stop) {
  if (!on_refresh_) return;
  auto tmpl = client_->GetBlockTemplate(rules_, stop);
  if (!tmpl) return ReportError("refresh template", tmpl.error(), stop);
  on_refresh_(std::move(*tmpl));
}

void ChainMonitor::ReportError(std::string_view context, const Error& error,
                               const std::stop_token& stop) {
  // A request cut short by Stop is not a failure worth reporting.
  if (stop.stop_requested() || !on_error_) return;
  on_error_(Wrap(context, error));
}

}  // namespace orefold::node
