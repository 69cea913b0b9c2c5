/*
 * Builds the table of named operations that the page bridge calls. Each entry is a Bind of a
 * member function of the App or of one of the parts it hands out: shares, node, pools, devices,
 * LAN page, login start, notifications, updates and window. Bind captures the object by reference,
 * so the App and those parts must stay alive as long as the table. The name string is what the
 * page sends. The operation checks the JSON argument array against the method's parameter types,
 * calls the method, and turns its return value into the answer; the page's TypeScript signature is
 * derived from the same types.
 */
#include "bridge/app_operations.h"

#include "appcore/app.h"
#include "bridge/bind.h"
#include "bridge/page_records.h"

namespace orefold::bridge {

using appcore::App;

// A method's parameters and return type alone set its contract. A method taking one const
// std::string& expects exactly one JSON string, and [42] fails with "argument 1 must be a string".
// WindowIsMaximised answers true or false, and GetLastShare answers null until a share has been
// recorded. Void methods such as WindowMinimise, and Status methods such as ApplyUpdate, answer
// null on success, and a Status failure becomes the error. Const methods such as GetShareBars bind
// through the const overload of Bind. Every record type in a result, such as ShareBarPoint, needs
// a PageRecord.
OperationTable AppOperations(App& app) {
  // One line per operation; the argument and result types come from App's declarations.
  return {
      {"StartStratum", Bind(app, &App::StartStratum)},
      {"StopStratum", Bind(app, &App::StopStratum)},
      {"IsStratumRunning", Bind(app, &App::IsStratumRunning)},
      {"SwitchActivePool", Bind(app, &App::SwitchActivePool)},
      {"Shutdown", Bind(app, &App::Shutdown)},
      {"ShowWindow", Bind(app, &App::ShowWindow)},
      {"GetShareBars", Bind(app.Shares(), &appcore::ShareActivity::GetShareBars)},
      {"GetLastShare", Bind(app.Shares(), &appcore::ShareActivity::GetLastShare)},
      {"DetectNode", Bind(app.Node(), &appcore::NodeOperations::DetectNode)},
      {"TestNodeConnection", Bind(app.Node(), &appcore::NodeOperations::TestNodeConnection)},
      {"GetNodeStatus", Bind(app.Node(), &appcore::NodeOperations::GetNodeStatus)},
      {"ConnectNode", Bind(app.Node(), &appcore::NodeOperations::ConnectNode)},
      {"GetConfig", Bind(app, &App::GetConfig)},
      {"UpdateConfig", Bind(app, &App::UpdateConfig)},
      {"ValidateAddress", Bind(app, &App::ValidateAddress)},
      {"GetCoinList", Bind(app, &App::GetCoinList)},
      {"TestUpstreamConnection", Bind(app.Pools(), &appcore::PoolOperations::TestUpstreamConnection)},
      {"GetUpstreamStatus", Bind(app.Pools(), &appcore::PoolOperations::GetUpstreamStatus)},
      {"GetProxyDiagnostics", Bind(app.Pools(), &appcore::PoolOperations::GetProxyDiagnostics)},
      {"GetDashboardStats", Bind(app, &App::GetDashboardStats)},
      {"GetHashrateHistory", Bind(app, &App::GetHashrateHistory)},
      {"GetMinerHashrateHistory", Bind(app, &App::GetMinerHashrateHistory)},
      {"GetMiners", Bind(app, &App::GetMiners)},
      {"GetFoundBlocks", Bind(app, &App::GetFoundBlocks)},
      {"GetOfflineMiners", Bind(app, &App::GetOfflineMiners)},
      {"ForgetMiner", Bind(app, &App::ForgetMiner)},
      {"GetDeviceHistory", Bind(app, &App::GetDeviceHistory)},
      {"GetFleetOverview", Bind(app.Devices(), &appcore::Fleet::GetFleetOverview)},
      {"ClearRejectedShares", Bind(app, &App::ClearRejectedShares)},
      {"ScanForMiners", Bind(app.Devices(), &appcore::Fleet::ScanForMiners)},
      {"ConfigureMiner", Bind(app.Devices(), &appcore::Fleet::ConfigureMiner)},
      {"ConnectDevice", Bind(app.Devices(), &appcore::Fleet::ConnectDevice)},
      {"ConnectAllDevices", Bind(app.Devices(), &appcore::Fleet::ConnectAllDevices)},
      {"ReconnectMiners", Bind(app.Devices(), &appcore::Fleet::ReconnectMiners)},
      {"GetStratumURL", Bind(app.Devices(), &appcore::Fleet::GetStratumURL)},
      {"GetLANPage", Bind(app.LAN(), &appcore::LANPage::GetLANPage)},
      {"SetLANPage", Bind(app, &App::SetLANPage)},
      {"RenewLANKey", Bind(app.LAN(), &appcore::LANPage::RenewLANKey)},
      {"GetStartAtLogin", Bind(app.Login(), &appcore::LoginStart::GetStartAtLogin)},
      {"SetStartAtLogin", Bind(app.Login(), &appcore::LoginStart::SetStartAtLogin)},
      {"GetMiningMode", Bind(app, &App::GetMiningMode)},
      {"GetRecentLogs", Bind(app, &App::GetRecentLogs)},
      {"SetLogLevel", Bind(app, &App::SetLogLevel)},
      {"GetDatabaseInfo", Bind(app, &App::GetDatabaseInfo)},
      {"CompactDatabase", Bind(app, &App::CompactDatabase)},
      {"ClearStatistics", Bind(app, &App::ClearStatistics)},
      {"GetNotifications", Bind(app.Notifications(), &appcore::Notifier::GetNotifications)},
      {"MarkNotificationsRead",
       Bind(app.Notifications(), &appcore::Notifier::MarkNotificationsRead)},
      {"TestNotifyChannel", Bind(app.Notifications(), &appcore::Notifier::TestNotifyChannel)},
      {"GetVersion", Bind(app.Updates(), &appcore::Updater::GetVersion)},
      {"CheckForUpdate", Bind(app.Updates(), &appcore::Updater::CheckForUpdate)},
      {"ApplyUpdate", Bind(app.Updates(), &appcore::Updater::ApplyUpdate)},
      {"WindowMinimise", Bind(app.Window(), &appcore::WindowOperations::WindowMinimise)},
      {"WindowToggleMaximise",
       Bind(app.Window(), &appcore::WindowOperations::WindowToggleMaximise)},
      {"WindowIsMaximised", Bind(app.Window(), &appcore::WindowOperations::WindowIsMaximised)},
      {"WindowClose", Bind(app.Window(), &appcore::WindowOperations::WindowClose)},
      {"WindowStartDrag", Bind(app.Window(), &appcore::WindowOperations::WindowStartDrag)},
  };
}

}  // namespace orefold::bridge
