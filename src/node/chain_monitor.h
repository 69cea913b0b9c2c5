// ChainMonitor: polls the node for its best block hash and, when the hash
// changes, fetches a block template and hands it to its owner; on a second,
// slower interval it fetches a fresh template for the same tip. The very first
// successful poll counts as a new block, so the owner gets an initial template.
//
// Lifecycle: construct, set callbacks and intervals, Start once, Stop once.
// Callbacks run on the monitor's own thread, never after Stop returns; a slow
// callback delays the next check. Stop signals the thread (cutting short an
// in-flight request) and joins it, within about a second.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "chain/block_template.h"
#include "node/node_rpc.h"
#include "util/error.h"

namespace orefold::node {

class ChainMonitor {
 public:
  using TemplateCallback = std::function<void(chain::BlockTemplate)>;
  using ErrorCallback = std::function<void(const Error&)>;

  // A poll interval of 0 becomes 500 ms. The refresh interval starts at 10 s.
  // `rules` are passed to every getblocktemplate.
  ChainMonitor(std::shared_ptr<NodeRPC> client, std::chrono::milliseconds poll_interval,
               std::vector<std::string> rules);
  ~ChainMonitor();  // stops the thread if still running
  ChainMonitor(const ChainMonitor&) = delete;
  ChainMonitor& operator=(const ChainMonitor&) = delete;

  // Setters: call before Start. A refresh interval of 0 or less disables refreshes.
  void SetRefreshInterval(std::chrono::milliseconds interval) { refresh_interval_ = interval; }
  void SetOnNewBlock(TemplateCallback callback) { on_new_block_ = std::move(callback); }
  void SetOnTemplateRefresh(TemplateCallback callback) { on_refresh_ = std::move(callback); }
  // Called with "getbestblockhash: ...", "getblocktemplate: ..." or "refresh template: ...".
  void SetOnError(ErrorCallback callback) { on_error_ = std::move(callback); }

  void Start();
  void Stop();

  // Fetches a template with the monitor's client and rules on the caller's thread
  // (what a ZeroMQ notification handler wants).
  Result<chain::BlockTemplate> RefreshTemplate(std::stop_token stop = {});

  std::chrono::milliseconds PollInterval() const { return poll_interval_; }

 private:
  void PollLoop(std::stop_token stop);
  void CheckNewBlock(std::stop_token stop);
  void RefreshCurrentTemplate(std::stop_token stop);
  void ReportError(std::string_view context, const Error& error, const std::stop_token& stop);

  const std::shared_ptr<NodeRPC> client_;
  const std::chrono::milliseconds poll_interval_;
  const std::vector<std::string> rules_;
  std::chrono::milliseconds refresh_interval_{10000};
  TemplateCallback on_new_block_;
  TemplateCallback on_refresh_;
  ErrorCallback on_error_;
  std::string last_block_hash_;  // only the monitor's thread touches it
  std::jthread thread_;
};

}  // namespace orefold::node
