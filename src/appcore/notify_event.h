// NotifyEvent: one thing worth telling the user (a block, a miner gone quiet,
// a pool down, ...) before it is stored and sent, and the kinds there are.
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orefold::appcore {

namespace notify_kind {
inline constexpr const char* kBlockFound = "block-found";
inline constexpr const char* kBlockRejected = "block-rejected";
inline constexpr const char* kMinerOffline = "miner-offline";
inline constexpr const char* kMinerOnline = "miner-online";
inline constexpr const char* kHashrateDrop = "hashrate-drop";
inline constexpr const char* kHashrateRecovered = "hashrate-recovered";
inline constexpr const char* kPoolDown = "pool-down";
inline constexpr const char* kPoolUp = "pool-up";
inline constexpr const char* kPoolFailover = "pool-failover";
inline constexpr const char* kPoolReturn = "pool-return";
inline constexpr const char* kPoolSwitch = "pool-switch";
inline constexpr const char* kNodeDown = "node-down";
inline constexpr const char* kNodeUp = "node-up";
inline constexpr const char* kNodeNotSynced = "node-not-synced";
inline constexpr const char* kBestShare = "best-share";
inline constexpr const char* kWorkerBestShare = "worker-best-share";
inline constexpr const char* kDayBestShare = "day-best-share";
inline constexpr const char* kUpdateAvailable = "update-available";
inline constexpr const char* kTest = "test";
}  // namespace notify_kind

struct NotifyEvent {
  std::string kind{};
  std::string severity{"info"};  // "info", "success", "warning", "error"
  std::string title{};
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
};

// The page's view that shows an event of `kind`: "miners", "mining" or "dashboard".
std::string NotifyView(const std::string& kind);

// What a channel sends: the latest event of a burst, how many it stands for,
// and the stored rows it covers.
struct NotifyMessage {
  NotifyEvent event{};
  std::int64_t time_ms = 0;
  int count = 1;
  std::vector<std::int64_t> ids{};
};

}  // namespace orefold::appcore
