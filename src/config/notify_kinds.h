// The kinds of event a notification channel can be set to pass on, as the
// settings file and the page name them.
#pragma once

#include <array>
#include <string_view>

namespace orefold::config::notify_kind {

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
// "Send test": sent whatever kinds a channel passes on, never chosen.
inline constexpr const char* kTest = "test";

inline constexpr std::array<std::string_view, 18> kChoosable{
    kBlockFound,     kBlockRejected, kMinerOffline,     kMinerOnline,   kHashrateDrop,
    kHashrateRecovered, kPoolDown,   kPoolUp,           kPoolFailover,  kPoolReturn,
    kPoolSwitch,     kNodeDown,      kNodeUp,           kNodeNotSynced, kBestShare,
    kWorkerBestShare, kDayBestShare, kUpdateAvailable};

}  // namespace orefold::config::notify_kind
