#include "bridge/app_operations.h"

#include "appcore/app.h"
#include "bridge/bind.h"

namespace orefold::bridge {

using appcore::App;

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
      {"DetectNode", Bind(app, &App::DetectNode)},
      {"TestNodeConnection", Bind(app, &App::TestNodeConnection)},
      {"GetNodeStatus", Bind(app, &App::GetNodeStatus)},
      {"ConnectNode", Bind(app, &App::ConnectNode)},
      {"GetConfig", Bind(app, &App::GetConfig)},
      {"UpdateConfig", Bind(app, &App::UpdateConfig)},
      {"ValidateAddress", Bind(app, &App::ValidateAddress)},
      {"GetCoinList", Bind(app, &App::GetCoinList)},
      {"TestUpstreamConnection", Bind(app, &App::TestUpstreamConnection)},
      {"GetUpstreamStatus", Bind(app, &App::GetUpstreamStatus)},
      {"GetProxyDiagnostics", Bind(app, &App::GetProxyDiagnostics)},
      {"GetDashboardStats", Bind(app, &App::GetDashboardStats)},
      {"GetHashrateHistory", Bind(app, &App::GetHashrateHistory)},
      {"GetMinerHashrateHistory", Bind(app, &App::GetMinerHashrateHistory)},
      {"GetMiners", Bind(app, &App::GetMiners)},
      {"GetFleetOverview", Bind(app.Devices(), &appcore::Fleet::GetFleetOverview)},
      {"ClearRejectedShares", Bind(app, &App::ClearRejectedShares)},
      {"ScanForMiners", Bind(app.Devices(), &appcore::Fleet::ScanForMiners)},
      {"ConfigureMiner", Bind(app.Devices(), &appcore::Fleet::ConfigureMiner)},
      {"ReconnectMiners", Bind(app.Devices(), &appcore::Fleet::ReconnectMiners)},
      {"GetStratumURL", Bind(app.Devices(), &appcore::Fleet::GetStratumURL)},
      {"GetMiningMode", Bind(app, &App::GetMiningMode)},
      {"GetRecentLogs", Bind(app, &App::GetRecentLogs)},
      {"SetLogLevel", Bind(app, &App::SetLogLevel)},
      {"GetDatabaseInfo", Bind(app, &App::GetDatabaseInfo)},
      {"CompactDatabase", Bind(app, &App::CompactDatabase)},
      {"ClearStatistics", Bind(app, &App::ClearStatistics)},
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
