// orefold: the program entry. Parses the command line, builds the application,
// starts the page bridge and runs it under the headless host until
// SIGINT/SIGTERM or a quit request.
#include <cstdio>
#include <memory>
#include <string_view>

#include "appcore/app.h"
#include "bridge/app_operations.h"
#include "bridge/bridge.h"
#include "config/bridge_settings.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "shell/headless_host.h"
#include "version/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: orefold [--headless] [--no-ui] [--help] [--version]\n"
    "\n"
    "Orefold is a Stratum v1 mining server for SHA-256d coins.\n"
    "\n"
    "  --headless   run without a window (the default where no desktop shell is built);\n"
    "               the page's address is printed at start-up\n"
    "  --no-ui      serve no page at all\n"
    "  --help       show this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Environment:\n"
    "  OREFOLD_CONFIG_FILE   path of config.json (default: data/config.json beside the program)\n"
    "  OREFOLD_DATA_DIR      directory for logs and the database (default: the config's "
    "directory)\n"
    "  OREFOLD_UI_PORT       port of the page on 127.0.0.1 (default 10334; 0 picks a free one)\n"
    "  OREFOLD_UI_ADDRESS    address the page is served on (default 127.0.0.1)\n";

enum class Action { kRun, kHelp, kVersion, kBadOption };

struct RunOptions {
  bool ui = true;
};

Action ParseArguments(int argc, char** argv, RunOptions& options, std::string_view& bad) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Action::kHelp;
    if (arg == "--version") return Action::kVersion;
    if (arg == "--no-ui") {
      options.ui = false;
    } else if (arg != "--headless") {
      bad = arg;
      return Action::kBadOption;
    }
  }
  return Action::kRun;
}

void PrintWhereThingsAre(const orefold::appcore::App& app) {
  const auto config = app.GetConfigObject();
  const std::string config_path =
      config->GetPath().empty() ? "(defaults, not saved)" : config->GetPath().string();
  const auto settings = config->Get();
  std::printf("Orefold is running headless. Config: %s  Log: %s  Data: %s\n", config_path.c_str(),
              (config->LogDir() / "orefold.log").c_str(), config->DataDir().c_str());
  std::printf(
      "Mining mode %s; miners connect to port %d of this machine%s.\nPress Ctrl+C to stop.\n",
      settings.MiningMode.c_str(), settings.Stratum.Port,
      settings.Stratum.AutoStart ? " (mining starts automatically)"
                                 : " once mining is started (set stratum.autoStart)");
  std::fflush(stdout);
}

// The page server, or null when it is turned off or cannot start (mining runs on without it).
std::shared_ptr<orefold::bridge::Bridge> StartBridge(orefold::appcore::App& app,
                                                     const RunOptions& options) {
  if (!options.ui) return nullptr;
  const auto settings = orefold::config::BridgeSettingsFromEnvironment();
  if (!settings) {
    std::fprintf(stderr, "orefold: no page: %s\n", settings.error().Message().c_str());
    return nullptr;
  }
  orefold::bridge::BridgeOptions bridge_options;
  bridge_options.address = settings->Address;
  bridge_options.port = static_cast<unsigned short>(settings->Port);
  auto bridge = orefold::bridge::Bridge::Start(orefold::bridge::AppOperations(app), bridge_options);
  if (!bridge) {
    std::fprintf(stderr, "orefold: no page: %s\n", bridge.error().Message().c_str());
    return nullptr;
  }
  return std::move(*bridge);
}

void PrintPageAddress(const orefold::bridge::Bridge* bridge) {
  if (bridge == nullptr) return;
  // Standard output only: the token must never reach the log file.
  std::printf("Open the page at %s\n", bridge->PageUrl().c_str());
  std::fflush(stdout);
}

int RunHeadless(const RunOptions& options) {
  orefold::shell::HeadlessHost::BlockSignals();
  orefold::appcore::App app(std::make_shared<orefold::miner::Registry>(),
                            std::make_shared<orefold::miner::StatsAggregator>());
  const auto bridge = StartBridge(app, options);
  auto host = std::make_shared<orefold::shell::HeadlessHost>(
      [&app] { return app.OnBeforeClose(); }, bridge);
  app.SetHost(host);
  app.OnStartup();
  PrintWhereThingsAre(app);
  PrintPageAddress(bridge.get());
  host->Run();
  // No page call may enter the App while it shuts down.
  if (bridge) bridge->Stop();
  app.OnShutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view bad;
  RunOptions options;
  switch (ParseArguments(argc, argv, options, bad)) {
    case Action::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case Action::kVersion:
      std::printf("orefold %s\n", orefold::version::Version.data());
      return 0;
    case Action::kBadOption:
      std::fprintf(stderr, "orefold: unknown option '%.*s'\nTry 'orefold --help'.\n",
                   static_cast<int>(bad.size()), bad.data());
      return 2;
    case Action::kRun:
      break;
  }
  return RunHeadless(options);
}
