// Solo mode: the Stratum server fed from the user's own node, with new blocks
// noticed through ZeroMQ (when configured) and polling.
#include <chrono>

#include "appcore/app.h"
#include "coin/coins.h"
#include "node/chain_monitor.h"
#include "node/client.h"
#include "node/zmq_subscriber.h"
#include "stratum/ban_list.h"
#include "stratum/server.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;

// Without ZeroMQ the node is polled fast; with it polling is only a fallback.
std::chrono::milliseconds PollInterval(const config::NodeConfig& node) {
  if (node.ZMQBlock.empty()) return 500ms;
  if (node.FallbackPollSec <= 0) return 30s;
  return std::chrono::seconds(node.FallbackPollSec);
}

}  // namespace

Status App::startSolo() {
  const config::Settings settings = config_->Get();
  if (settings.Mining.PayoutAddress.empty()) return Fail("payout address not configured");
  const coin::CoinDef& coin = coin::Get(settings.Mining.Coin);
  if (log_) log_->Infof("app", "starting stratum (solo) for {} ({})", coin.Name, coin.Symbol);

  {
    std::unique_lock lock(netMu_);  // a new run mines whatever tip the node has now
    minedTipHash_.clear();
    minedTipHeight_ = 0;
  }
  auto server = newServer(settings, nodeClient_.load());
  wireStratumCallbacks(*server, {});
  {
    std::unique_lock lock(svcMu_);
    stratum_ = server;
  }

  const auto& node = settings.Node;
  auto quick =
      node::NewQuickClient(node.Host, node.Port, node.Username, node.Password, node.UseSSL);
  if (auto tpl = quick->GetBlockTemplate(coin.GBTRules); !tpl) {
    if (log_) {
      log_->Errorf("app",
                   "initial block template fetch failed: {} (miners will wait for next poll)",
                   tpl.error().Message());
    }
  } else {
    const std::int64_t height = tpl->height;
    {
      std::unique_lock lock(netMu_);
      blockHeight_ = height;
      minedTipHash_ = tpl->previous_block_hash;
      minedTipHeight_ = height;
    }
    server->NewBlockTemplate(std::move(*tpl));
    if (log_) log_->Infof("app", "initial block template ready: height={}", height);
  }

  if (auto started = server->Start(); !started) return started;
  startBlockWatch(settings);
  return {};
}

// Creates and starts the chain monitor and, with an endpoint, the ZeroMQ subscriber.
void App::startBlockWatch(const config::Settings& settings) {
  const coin::CoinDef& coin = coin::Get(settings.Mining.Coin);
  const auto interval = PollInterval(settings.Node);
  const bool with_zmq = !settings.Node.ZMQBlock.empty();

  auto monitor = std::make_shared<node::ChainMonitor>(nodeClient_.load(), interval, coin.GBTRules);
  monitor->SetOnNewBlock([this, with_zmq](chain::BlockTemplate tpl) {
    const std::int64_t height = tpl.height;
    const bool applied = applyBlockTemplate(std::move(tpl), with_zmq ? "poll-fallback" : "poll");
    if (with_zmq && applied && log_) {
      log_->Warnf("app", "poll fallback broadcast height={} — ZMQ appears to have missed it",
                  height);
    }
  });
  monitor->SetOnTemplateRefresh([this](chain::BlockTemplate tpl) {
    std::shared_ptr<stratum::Server> server;
    {
      std::shared_lock lock(svcMu_);
      server = stratum_;
    }
    if (server) server->RefreshBlockTemplate(std::move(tpl));
  });
  monitor->SetOnError([this](const Error& error) {
    if (log_) log_->Errorf("app", "chain monitor error: {}", error.Message());
  });

  std::shared_ptr<node::ZMQSubscriber> subscriber;
  if (with_zmq) {
    subscriber = std::make_shared<node::ZMQSubscriber>(settings.Node.ZMQBlock);
    // The monitor outlives the subscriber: shutdown stops the subscriber first.
    subscriber->SetOnNewHash([this, monitor = monitor.get()](const std::string& hash) {
      if (log_) log_->Infof("app", "zmq hashblock={} — fetching template", hash);
      auto tpl = monitor->RefreshTemplate();
      if (!tpl) {
        if (log_) log_->Errorf("app", "zmq getblocktemplate: {}", tpl.error().Message());
        return;
      }
      applyBlockTemplate(std::move(*tpl), "zmq");
    });
    subscriber->SetOnError([this](const Error& error) {
      if (log_) log_->Warn("app", error.Message());
    });
  }
  {
    std::unique_lock lock(svcMu_);
    monitor_ = monitor;
    zmq_ = subscriber;
  }
  monitor->Start();
  if (subscriber) {
    subscriber->Start();
    if (log_) {
      log_->Infof(
          "app", "zmq subscriber started: {} (poll fallback every {})", settings.Node.ZMQBlock,
          stratum::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(interval)));
    }
  }
  if (log_) {
    log_->Info("app", subscriber ? "stratum server started (solo mode, ZMQ + poll fallback)"
                                 : "stratum server started (solo mode, poll)");
  }
}

// The one gate through which a new block's template reaches the server and the
// page: whichever of ZeroMQ and polling sees the block first applies it. A
// template on the tip already mined (the other source's fetch, a slow poll) is
// not a new block: a second clean job would make every miner drop its work.
// One of a lower height is an older fetch that lost the race.
bool App::applyBlockTemplate(chain::BlockTemplate tpl, const char* source) {
  const std::int64_t height = tpl.height;
  const std::size_t transactions = tpl.transactions.size();
  {
    std::unique_lock lock(netMu_);
    const bool same_tip = tpl.previous_block_hash.empty()
                              ? height <= minedTipHeight_  // no hash to tell tips apart
                              : tpl.previous_block_hash == minedTipHash_;
    if (same_tip || height < minedTipHeight_) return false;
    minedTipHash_ = tpl.previous_block_hash;
    minedTipHeight_ = height;
    blockHeight_ = height;
  }
  std::shared_ptr<stratum::Server> server;
  {
    std::shared_lock lock(svcMu_);
    server = stratum_;
  }
  if (server) server->NewBlockTemplate(std::move(tpl));
  if (log_) {
    log_->Infof("app", "new block template ({}): height={} txns={}", source, height, transactions);
  }
  emit("node:new-block", nlohmann::ordered_json{{"height", height}});
  return true;
}

}  // namespace orefold::appcore
