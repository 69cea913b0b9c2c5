/*
 * Maps event kinds to page views and serializes notification records and channel-test results to
 * ordered JSON with a fixed key order.
 */
#include "appcore/notify_records.h"

#include "appcore/notify_event.h"

namespace orefold::appcore {

std::string NotifyView(const std::string& kind) {
  // Miner kinds and per-worker best shares go to miners, pool and node kinds go to mining, and
  // everything else, including test, goes to dashboard.
  if (kind.starts_with("miner-") || kind == notify_kind::kWorkerBestShare) return "miners";
  if (kind.starts_with("pool-") || kind.starts_with("node-")) return "mining";
  return "dashboard";
}

void to_json(nlohmann::ordered_json& j, const Notification& n) {
  j = nlohmann::ordered_json{
      {"id", n.id},       {"time", n.time},       {"kind", n.kind}, {"severity", n.severity},
      {"title", n.title}, {"figures", n.figures}, {"read", n.read}, {"delivery", n.delivery},
      {"view", n.view}};
}

void to_json(nlohmann::ordered_json& j, const ChannelTest& test) {
  j = nlohmann::ordered_json{{"channel", test.channel}, {"ok", test.ok}, {"answer", test.answer}};
}

}  // namespace orefold::appcore
