// orefold: the program entry. Parses the command line, builds the application
// and runs it under the headless host until SIGINT/SIGTERM or a quit request.
#include <cstdio>
#include <memory>
#include <string_view>

#include "appcore/app.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "shell/headless_host.h"
#include "version/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: orefold [--headless] [--help] [--version]\n"
    "\n"
    "Orefold is a Stratum v1 mining server for SHA-256d coins.\n"
    "\n"
    "  --headless   run without a window (the default where no desktop shell is built)\n"
    "  --help       show this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Environment:\n"
    "  OREFOLD_CONFIG_FILE   path of config.json (default: data/config.json beside the program)\n"
    "  OREFOLD_DATA_DIR      directory for logs and the database (default: the config's "
    "directory)\n";

enum class Action { kRun, kHelp, kVersion, kBadOption };

Action ParseArguments(int argc, char** argv, std::string_view& bad) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Action::kHelp;
    if (arg == "--version") return Action::kVersion;
    if (arg != "--headless") {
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

int RunHeadless() {
  orefold::shell::HeadlessHost::BlockSignals();
  orefold::appcore::App app(std::make_shared<orefold::miner::Registry>(),
                            std::make_shared<orefold::miner::StatsAggregator>());
  auto host =
      std::make_shared<orefold::shell::HeadlessHost>([&app] { return app.OnBeforeClose(); });
  app.SetHost(host);
  app.OnStartup();
  PrintWhereThingsAre(app);
  host->Run();
  app.OnShutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view bad;
  switch (ParseArguments(argc, argv, bad)) {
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
  return RunHeadless();
}
