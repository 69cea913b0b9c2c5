// The records the page receives (and the configuration it sends), each with its
// TypeScript name and the sample values its interface is read from.
#pragma once

#include <vector>

#include "appcore/lan_page.h"
#include "appcore/notify_records.h"
#include "appcore/records.h"
#include "bridge/page_contract.h"
#include "logger/logger.h"
#include "miner/discovery_records.h"
#include "miner/miner_info.h"
#include "miner/stats_records.h"
#include "update/check.h"

namespace orefold::bridge {

// Each use specialises PageRecord for one C++ record type: kName is the name its interface takes
// in the generated TypeScript, and Samples() gives the values that interface is read from. Samples
// is only declared here, so each listed type needs a definition elsewhere or linking fails once it
// is used. The macro is undefined after the list, which keeps it local to this header.
#define OREFOLD_PAGE_RECORD(Type, Name)         \
  template <>                                   \
  struct PageRecord<Type> {                     \
    static constexpr const char* kName = Name;  \
    static std::vector<Type> Samples();         \
  }

// The TypeScript name need not match the C++ name: ConfigDocument is published as "Config".
OREFOLD_PAGE_RECORD(appcore::ConfigDocument, "Config");
OREFOLD_PAGE_RECORD(appcore::ConfigChange, "ConfigChange");
OREFOLD_PAGE_RECORD(appcore::NodeDetection, "NodeDetection");
OREFOLD_PAGE_RECORD(appcore::NodeTest, "NodeTest");
OREFOLD_PAGE_RECORD(appcore::NodeStatus, "NodeStatus");
OREFOLD_PAGE_RECORD(appcore::AddressCheck, "AddressCheck");
// Three more renames follow. CoinChoice goes out as "CoinInfo", ProxyReport as "ProxyDiagnostics"
// and ReconnectReport as "ReconnectResult", so page code and C++ code name these records
// differently.
OREFOLD_PAGE_RECORD(appcore::CoinChoice, "CoinInfo");
OREFOLD_PAGE_RECORD(appcore::PoolTest, "PoolTest");
OREFOLD_PAGE_RECORD(appcore::UpstreamStatus, "UpstreamStatus");
OREFOLD_PAGE_RECORD(appcore::ProxyReport, "ProxyDiagnostics");
OREFOLD_PAGE_RECORD(appcore::DatabaseInfo, "DatabaseInfo");
OREFOLD_PAGE_RECORD(appcore::Compaction, "Compaction");
OREFOLD_PAGE_RECORD(appcore::ReconnectReport, "ReconnectResult");
OREFOLD_PAGE_RECORD(appcore::ShareBarPoint, "ShareBar");
OREFOLD_PAGE_RECORD(appcore::LastShareInfo, "LastShare");
OREFOLD_PAGE_RECORD(appcore::FleetOverview, "FleetOverview");
OREFOLD_PAGE_RECORD(appcore::LANPageInfo, "LANPage");
OREFOLD_PAGE_RECORD(appcore::FoundBlockRow, "FoundBlock");
OREFOLD_PAGE_RECORD(appcore::DevicePoint, "DevicePoint");
// Records from the miner, logger and update namespaces join the same contract as the appcore ones.
OREFOLD_PAGE_RECORD(miner::DashboardStats, "DashboardStats");
OREFOLD_PAGE_RECORD(miner::HashratePoint, "HashratePoint");
OREFOLD_PAGE_RECORD(miner::MinerInfo, "MinerInfo");
OREFOLD_PAGE_RECORD(miner::DiscoveredMiner, "DiscoveredMiner");
OREFOLD_PAGE_RECORD(miner::DeviceConnection, "DeviceConnection");
OREFOLD_PAGE_RECORD(logger::LogEntry, "LogEntry");
OREFOLD_PAGE_RECORD(update::Info, "UpdateInfo");
OREFOLD_PAGE_RECORD(appcore::Notification, "Notification");
OREFOLD_PAGE_RECORD(appcore::ChannelTest, "ChannelTest");

#undef OREFOLD_PAGE_RECORD

}  // namespace orefold::bridge
