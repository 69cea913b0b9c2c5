#include "modes/solo_mode.h"

#include <chrono>

#include "coin/coins.h"
#include "node/chain_monitor.h"
#include "node/client.h"
#include "node/zmq_subscriber.h"
#include "platform/memory.h"
#include "stratum/ban_list.h"
#include "stratum/server.h"

namespace orefold::modes {
namespace {

using namespace std::chrono_literals;

// Without ZeroMQ the node is polled fast; with it polling is only a fallback.
std::chrono::milliseconds PollInterval(const config::NodeConfig& node) {
  if (node.ZMQBlock.empty()) return 500ms;
  if (node.FallbackPollSec <= 0) return 30s;
  return std::chrono::seconds(node.FallbackPollSec);
}

}  // namespace

SoloMode::~SoloMode() {
  Stop();
}

Status SoloMode::Start() {
  if (settings_.Mining.PayoutAddress.empty()) return Fail("payout address not configured");
  const coin::CoinDef& coin = coin::Get(settings_.Mining.Coin);
  if (env_.log)
    env_.log->Infof("app", "starting stratum (solo) for {} ({})", coin.Name, coin.Symbol);
  auto server = NewServer(env_.node);
  env_.attach_hooks(*server, {});
  SetServer(server);
  env_.chain->ForgetTip();
  FetchFirstTemplate(*server);
  if (auto started = server->Start(); !started) return started;
  StartBlockWatch();
  return {};
}

// A quick first template, so that miners get work at once; a failure leaves
// them waiting for the first poll.
void SoloMode::FetchFirstTemplate(stratum::Server& server) {
  const auto& node = settings_.Node;
  auto quick =
      node::NewQuickClient(node.Host, node.Port, node.Username, node.Password, node.UseSSL);
  auto tpl = quick->GetBlockTemplate(coin::Get(settings_.Mining.Coin).GBTRules);
  if (!tpl) {
    if (env_.log) {
      env_.log->Errorf("app",
                       "initial block template fetch failed: {} (miners will wait for next poll)",
                       tpl.error().Message());
    }
    return;
  }
  const std::int64_t height = tpl->height;
  env_.chain->TakeNewTip(tpl->previous_block_hash, height);
  server.NewBlockTemplate(std::move(*tpl));
  if (env_.log) env_.log->Infof("app", "initial block template ready: height={}", height);
}

// Creates and starts the chain monitor and, with an endpoint, the ZeroMQ subscriber.
void SoloMode::StartBlockWatch() {
  const auto interval = PollInterval(settings_.Node);
  const bool with_zmq = !settings_.Node.ZMQBlock.empty();
  monitor_ = std::make_shared<node::ChainMonitor>(env_.node, interval,
                                                  coin::Get(settings_.Mining.Coin).GBTRules);
  monitor_->SetOnNewBlock([this, with_zmq](chain::BlockTemplate tpl) {
    const std::int64_t height = tpl.height;
    const bool applied = ApplyBlockTemplate(std::move(tpl), with_zmq ? "poll-fallback" : "poll");
    if (with_zmq && applied && env_.log) {
      env_.log->Warnf("app", "poll fallback broadcast height={} — ZMQ appears to have missed it",
                      height);
    }
  });
  monitor_->SetOnTemplateRefresh([server = Server()](chain::BlockTemplate tpl) {
    server->RefreshBlockTemplate(std::move(tpl));
  });
  monitor_->SetOnError([log = env_.log](const Error& error) {
    if (log) log->Errorf("app", "chain monitor error: {}", error.Message());
  });
  if (with_zmq) {
    zmq_ = std::make_shared<node::ZMQSubscriber>(settings_.Node.ZMQBlock);
    // The monitor outlives the subscriber: Stop stops the subscriber first.
    zmq_->SetOnNewHash([this](const std::string& hash) {
      if (env_.log) env_.log->Infof("app", "zmq hashblock={} — fetching template", hash);
      auto tpl = monitor_->RefreshTemplate();
      if (!tpl) {
        if (env_.log) env_.log->Errorf("app", "zmq getblocktemplate: {}", tpl.error().Message());
        return;
      }
      ApplyBlockTemplate(std::move(*tpl), "zmq");
    });
    zmq_->SetOnError([log = env_.log](const Error& error) {
      if (log) log->Warn("app", error.Message());
    });
  }
  monitor_->Start();
  if (zmq_) {
    zmq_->Start();
    if (env_.log) {
      env_.log->Infof(
          "app", "zmq subscriber started: {} (poll fallback every {})", settings_.Node.ZMQBlock,
          stratum::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(interval)));
    }
  }
  if (env_.log) {
    env_.log->Info("app", zmq_ ? "stratum server started (solo mode, ZMQ + poll fallback)"
                               : "stratum server started (solo mode, poll)");
  }
}

// A template on the tip already mined (the other source's fetch, a slow poll)
// is not a new block, nor is an older fetch that lost the race.
bool SoloMode::ApplyBlockTemplate(chain::BlockTemplate tpl, const char* source) {
  const std::int64_t height = tpl.height;
  const std::size_t transactions = tpl.transactions.size();
  if (!env_.chain->TakeNewTip(tpl.previous_block_hash, height)) {
    // The other source's fetch of the same tip: its megabytes go back at once.
    tpl = {};
    platform::ReleaseFreedMemory();
    return false;
  }
  Server()->NewBlockTemplate(std::move(tpl));
  if (env_.log) {
    env_.log->Infof("app", "new block template ({}): height={} txns={}", source, height,
                    transactions);
  }
  env_.announce_block(height);
  return true;
}

void SoloMode::StopServices() {
  if (zmq_) zmq_->Stop();
  if (monitor_) monitor_->Stop();
}

}  // namespace orefold::modes
