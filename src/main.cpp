// orefold: the program entry. Parses the command line, keeps to one running
// instance per data directory, builds the application, starts the page bridge and runs it
// in the desktop window (where a display and the desktop module exist) or under
// the headless host, until SIGINT, SIGTERM, SIGHUP or a quit request.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "appcore/app.h"
#include "bridge/app_operations.h"
#include "bridge/bridge.h"
#include "bridge/metrics_server.h"
#include "config/bridge_settings.h"
#include "config/config.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "platform/memory.h"
#include "platform/service_notify.h"
#include "platform/single_instance.h"
#include "platform/stop_signals.h"
#include "shell/desktop_shell.h"
#include "shell/headless_host.h"
#include "util/stall_watch.h"
#include "version/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: orefold [--headless] [--minimised] [--no-ui]\n"
    "       orefold --page-url\n"
    "       orefold --help | --version\n"
    "\n"
    "Orefold is a Stratum v1 mining server for SHA-256d coins.\n"
    "\n"
    "  --headless   run without a window (the default without a display or where no\n"
    "               desktop shell is built); the page's address is printed at start-up\n"
    "  --minimised  start with the window hidden in the tray (used at login)\n"
    "  --no-ui      serve no page at all\n"
    "  --page-url   print the page's addresses of the Orefold already running on this\n"
    "               data directory (else of the system service's) and exit\n"
    "  --help       show this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Environment:\n"
    "  OREFOLD_CONFIG_FILE       path of config.json (default: data/config.json beside the\n"
    "                            program; installed in /usr/bin: $XDG_DATA_HOME/orefold/)\n"
    "  OREFOLD_DATA_DIR          directory for the log, the database and the page key\n"
    "                            (default: the configuration's directory)\n"
    "  OREFOLD_LISTEN_HOST       address the Stratum server binds (default 0.0.0.0)\n"
    "  OREFOLD_LOCAL_ADDRESS     this machine's LAN address, for the Stratum URL shown and\n"
    "                            the device scan (default: first non-loopback IPv4)\n"
    "  OREFOLD_LAN_PAGE_ADDRESS  address of the page for the local network, when that\n"
    "                            setting is on (default: as OREFOLD_LOCAL_ADDRESS)\n"
    "  OREFOLD_UI_PORT           port of the page (default 10334; 0 picks a free one)\n"
    "  OREFOLD_UI_ADDRESS        address of the token-protected page (default 127.0.0.1)\n"
    "  OREFOLD_RUNTIME_DIR       directory of the single-instance lock and socket\n"
    "                            (default: $XDG_RUNTIME_DIR, else /tmp/orefold-<uid>)\n"
    "  OREFOLD_APPDATA           where node detection looks for the node's data\n"
    "                            directory (default: $HOME)\n"
    "  OREFOLD_DEVICE_PORT       HTTP port of the mining devices' API (default 80)\n"
    "  OREFOLD_UPDATE_FEED       base address of the release feed the update check asks\n"
    "  OREFOLD_DESKTOP_MODULE    path of orefold-desktop.so (default: beside the program,\n"
    "                            else ../lib/orefold/)\n"
    "  OREFOLD_STATS_TIME_SCALE  tests only: runs the statistics loop this many times faster\n"
    "  OREFOLD_RELAUNCH_AFTER_PID  set by an update on the new executable; never by hand\n"
    "  JOURNAL_STREAM            set by systemd: log lines go to standard error as well\n"
    "  NOTIFY_SOCKET             set by systemd: readiness and stop are reported there\n";

// A stop that has not ended after this long logs what it still waits for.
constexpr auto kStopReportAfter = std::chrono::seconds(20);

enum class Action { kRun, kHelp, kVersion, kPageURL, kBadOption };

struct RunOptions {
  bool ui = true;
  bool headless = false;
  bool minimised = false;  // the window starts hidden in the tray
};

Action ParseArguments(int argc, char** argv, RunOptions& options, std::string_view& bad) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Action::kHelp;
    if (arg == "--version") return Action::kVersion;
    if (arg == "--page-url") return Action::kPageURL;
    if (arg == "--no-ui") {
      options.ui = false;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--minimised") {
      options.minimised = true;
    } else {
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
  // A page in a browser (headless, or beside the window) starts the same
  // start-up work as the window's page; whichever comes first does it.
  bridge_options.on_first_page = [&app] { app.OnDomReady(); };
  bridge_options.open_export = [&app](const std::string& table, std::int64_t from,
                                      std::int64_t to) { return app.OpenExport(table, from, to); };
  auto bridge = orefold::bridge::Bridge::Start(orefold::bridge::AppOperations(app), bridge_options);
  if (!bridge) {
    std::fprintf(stderr, "orefold: no page: %s\n", bridge.error().Message().c_str());
    return nullptr;
  }
  return std::move(*bridge);
}

// Under systemd standard output is the journal, which keeps what it is given:
// the token stays out of it, and `orefold --page-url` asks for it instead.
bool OutputIsJournal() {
  const char* journal = std::getenv("JOURNAL_STREAM");
  return journal != nullptr && *journal != '\0';
}

void PrintPageAddress(const orefold::bridge::Bridge* bridge) {
  if (bridge == nullptr) return;
  const std::string url = bridge->PageURL();
  if (OutputIsJournal()) {
    std::printf("The page is at %s (orefold --page-url prints its address with the token)\n",
                url.substr(0, url.find('#')).c_str());
  } else {
    // Standard output only: the token must never reach the log file.
    std::printf("Open the page at %s\n", url.c_str());
  }
  std::fflush(stdout);
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Whether the desktop module (orefold-desktop.so) was built beside the program.
#ifdef OREFOLD_HAVE_DESKTOP
constexpr bool kDesktopBuilt = true;
#else
constexpr bool kDesktopBuilt = false;
#endif

bool UseWindow(const RunOptions& options) {
  return kDesktopBuilt && !options.headless && HasDisplay();
}

// The desktop module when the window is to be shown and the module loads;
// null otherwise, and the program runs headless. Loaded only here, so that a
// headless run never maps GTK or WebKit.
std::unique_ptr<orefold::shell::DesktopShell> LoadDesktop(const RunOptions& options) {
  if (!UseWindow(options)) return nullptr;
  auto desktop = orefold::shell::DesktopShell::Load();
  if (!desktop) {
    std::fprintf(stderr, "orefold: the desktop window is not available (%s); running headless\n",
                 desktop.error().Message().c_str());
    return nullptr;
  }
  return std::make_unique<orefold::shell::DesktopShell>(std::move(*desktop));
}

// Set by the update when it starts the new executable: the instance to wait for.
std::optional<pid_t> RelaunchAfterPid() {
  const char* text = std::getenv("OREFOLD_RELAUNCH_AFTER_PID");
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view view(text);
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), pid);
  if (ec != std::errc() || end != view.data() + view.size() || pid <= 0) {
    std::fprintf(stderr, "orefold: ignoring OREFOLD_RELAUNCH_AFTER_PID=%s\n", text);
    return std::nullopt;
  }
  return pid;
}

orefold::platform::LaunchRequest ThisLaunch(int argc, char** argv) {
  orefold::platform::LaunchRequest request;
  request.args = std::vector<std::string>(argv + 1, argv + argc);
  std::error_code ec;
  request.working_directory = std::filesystem::current_path(ec).string();
  return request;
}

// The data directory this launch would use: one instance runs per data directory.
std::filesystem::path ThisDataDirectory() {
  const auto config_path = orefold::config::ConfigFilePath();
  return orefold::config::DataDirFor(config_path ? *config_path : std::filesystem::path());
}

// What `orefold --page-url` asks the running instance.
constexpr std::string_view kPageURLQuestion = "page-url";
// Where the packaged service (orefold.service) keeps its socket and its data.
constexpr const char* kServiceRuntimeDir = "/run/orefold";
constexpr const char* kServiceDataDir = "/var/lib/orefold";

// The page's addresses, one a line: the loopback one with this start's token,
// and the local network's with its key when that page is on.
orefold::Result<std::string> PageAddresses(const orefold::bridge::Bridge* bridge,
                                           const orefold::appcore::LANPage& lan) {
  if (bridge == nullptr) return orefold::Fail("this Orefold serves no page");
  std::string addresses = bridge->PageURL();
  if (const std::string link = lan.LinkURL(); !link.empty()) addresses += "\n" + link;
  return addresses;
}

// `orefold --page-url`: the instance on this launch's data directory, else the
// system service's. Standard output only: the addresses carry secrets.
int PrintRunningPageURL() {
  using orefold::platform::SingleInstance;
  const std::filesystem::path data_dir = ThisDataDirectory();
  std::string why = "no Orefold is running on " + data_dir.string();
  if (const auto dir = orefold::platform::InstanceDirectory()) {
    auto answer = SingleInstance::Ask(*dir, orefold::platform::InstanceIDFor(data_dir),
                                      kPageURLQuestion);
    if (answer) {
      std::printf("%s\n", answer->c_str());
      return 0;
    }
    why += " (" + answer.error().Message() + ")";
  }
  std::error_code ec;
  if (std::filesystem::is_directory(kServiceRuntimeDir, ec)) {
    auto answer = SingleInstance::Ask(
        kServiceRuntimeDir, orefold::platform::InstanceIDFor(kServiceDataDir), kPageURLQuestion);
    if (answer) {
      std::printf("%s\n", answer->c_str());
      return 0;
    }
    why += "; the service's: " + answer.error().Message();
  }
  std::fprintf(stderr, "orefold: %s\n", why.c_str());
  return 1;
}

// The running instance; null with the exit code when this launch was handed to
// another one, could not be, or is headless and so has nobody to hand over to
// (a service manager must see that nothing started). Without a usable runtime
// directory the program runs unguarded rather than not at all.
struct Claim {
  std::unique_ptr<orefold::platform::SingleInstance> instance;
  std::optional<int> exit_code;
};

int RefuseSecondHeadless(const std::filesystem::path& dir, const std::string& id,
                         const std::filesystem::path& data_dir) {
  const auto pid = orefold::platform::SingleInstance::HolderPid(dir, id);
  const std::string holder = pid ? fmt::format(" (pid {})", *pid) : "";
  std::fprintf(stderr, "orefold: another Orefold is using %s%s\n", data_dir.c_str(),
               holder.c_str());
  return 1;
}

Claim ClaimInstance(int argc, char** argv, bool window) {
  using orefold::platform::SingleInstance;
  const auto dir = orefold::platform::InstanceDirectory();
  if (!dir) {
    std::fprintf(stderr, "orefold: no single-instance lock: %s\n", dir.error().Message().c_str());
    return {};
  }
  const std::filesystem::path data_dir = ThisDataDirectory();
  const std::string id = orefold::platform::InstanceIDFor(data_dir);
  auto claimed = SingleInstance::Claim(*dir, id, {.wait_for_pid = RelaunchAfterPid()});
  if (!claimed) {
    std::fprintf(stderr, "orefold: no single-instance lock: %s\n",
                 claimed.error().Message().c_str());
    return {};
  }
  if (*claimed) return {std::move(*claimed), std::nullopt};
  if (!window) return {nullptr, RefuseSecondHeadless(*dir, id, data_dir)};
  if (const auto handed = SingleInstance::HandOver(*dir, id, ThisLaunch(argc, argv)); !handed) {
    std::fprintf(stderr, "orefold: another instance is running and did not answer: %s\n",
                 handed.error().Message().c_str());
    return {nullptr, 1};
  }
  std::printf("Orefold is already running; this launch was handed to it.\n");
  return {nullptr, 0};
}

// A later launch: its arguments are ignored; the running window comes forward.
void OnLaterLaunch(orefold::appcore::App& app, const orefold::platform::LaunchRequest& request) {
  if (const auto log = app.GetLogger()) {
    log->Infof("shell", "a second launch was handed over (arguments: [{}], directory: {})",
               fmt::join(request.args, " "), request.working_directory);
  }
  app.ShowWindow();
}

std::shared_ptr<orefold::shell::ShellHost> NewHost(
    const orefold::shell::DesktopShell* desktop, orefold::appcore::App& app,
    std::shared_ptr<orefold::bridge::Bridge> bridge) {
  if (desktop) return desktop->NewWindowHost(app, std::move(bridge));
  return std::make_shared<orefold::shell::HeadlessHost>([&app] { return app.OnBeforeClose(); },
                                                        std::move(bridge));
}

// Opens the display for the window. Fails when the window cannot be shown.
orefold::Status PrepareHost(const orefold::shell::DesktopShell* desktop) {
  if (desktop) return desktop->OpenDisplay();
  return {};
}

// The log while it is open, and standard error always: the stop's own messages
// must reach whoever sent the signal even once the log is closed.
void SayWhileStopping(orefold::appcore::App& app, const std::string& text) {
  if (const auto log = app.GetLogger()) log->Warn("app", text);
  std::fprintf(stderr, "orefold: %s\n", text.c_str());
}

// The first stop signal quits (window or not, as the page's Quit would); later
// ones are only noted: the stop under way goes on.
void StopOnSignals(orefold::platform::StopSignals* signals, orefold::appcore::App& app) {
  if (signals == nullptr) return;
  signals->OnSignal([&app](int signal, int count) {
    const auto name = orefold::platform::StopSignals::Name(signal);
    if (count > 1) {
      SayWhileStopping(app, fmt::format("{} while stopping: the stop goes on", name));
      return;
    }
    if (const auto log = app.GetLogger()) log->Infof("app", "{}: stopping", name);
    app.Shutdown();
  });
}

// Stops the page, later launches and the App, naming the step it waits for
// when the stop takes long.
void StopEverything(orefold::appcore::App& app, orefold::bridge::Bridge* bridge,
                    orefold::platform::SingleInstance* instance) {
  orefold::util::StallWatch watch(kStopReportAfter,
                                  [&app](const std::string& step, std::chrono::seconds elapsed) {
                                    SayWhileStopping(app, fmt::format("the stop has taken {} s; "
                                                                      "still waiting for {}",
                                                                      elapsed.count(), step));
                                  });
  // No later launch, page call or window task may enter the App while it shuts down.
  orefold::platform::NotifyStopping();
  watch.Enter("later launches");
  if (instance) instance->StopServing();
  watch.Enter("the page");
  if (bridge) bridge->Stop();
  app.OnShutdown([&watch](std::string step) { watch.Enter(std::move(step)); });
}

// `desktop` (null: headless) must outlive the App, which holds the window host.
int Run(const RunOptions& options, const orefold::shell::DesktopShell* desktop,
        orefold::platform::SingleInstance* instance, orefold::platform::StopSignals* signals) {
  const bool window = desktop != nullptr;
  if (const auto prepared = PrepareHost(desktop); !prepared) {
    std::fprintf(stderr, "Error: %s\n", prepared.error().Message().c_str());
    return 1;
  }
  orefold::appcore::App app(std::make_shared<orefold::miner::Registry>(),
                            std::make_shared<orefold::miner::StatsAggregator>());
  const auto bridge = StartBridge(app, options);
  const auto host = NewHost(desktop, app, bridge);
  app.SetHost(host);
  app.LAN().SetListener(bridge);
  // Opened by the App when its settings turn it on; declared after the App, so gone before it.
  const auto metrics =
      std::make_shared<orefold::bridge::MetricsServer>([&app] { return app.MetricsText(); });
  app.Metrics().SetListener(metrics);
  StopOnSignals(signals, app);
  app.OnStartup([] { orefold::platform::NotifyReady(); });
  if (!window) PrintWhereThingsAre(app);
  PrintPageAddress(bridge.get());
  if (instance) {
    instance->Serve([&app](const auto& request) { OnLaterLaunch(app, request); },
                    [&](std::string_view question) -> orefold::Result<std::string> {
                      if (question != kPageURLQuestion) return orefold::Fail("unknown question");
                      return PageAddresses(bridge.get(), app.LAN());
                    });
  }
  if (options.minimised) host->StartHidden();
  host->Run();
  StopEverything(app, bridge.get(), instance);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orefold::platform::TuneAllocator();
  // First of all: from here on a stop signal to any thread ends in a clean stop.
  auto signals = orefold::platform::StopSignals::Install();
  if (!signals) {
    std::fprintf(stderr, "orefold: stop signals: %s\n", signals.error().Message().c_str());
  }
  std::string_view bad;
  RunOptions options;
  switch (ParseArguments(argc, argv, options, bad)) {
    case Action::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case Action::kVersion:
      std::printf("orefold %s\n", orefold::version::Version.data());
      return 0;
    case Action::kPageURL:
      return PrintRunningPageURL();
    case Action::kBadOption:
      std::fprintf(stderr, "orefold: unknown option '%.*s'\nTry 'orefold --help'.\n",
                   static_cast<int>(bad.size()), bad.data());
      return 2;
    case Action::kRun:
      break;
  }
  // Before the tray and before any port is bound: a second launch must not
  // take either from the running instance.
  auto claim = ClaimInstance(argc, argv, UseWindow(options));
  if (claim.exit_code) return *claim.exit_code;
  const auto desktop = LoadDesktop(options);
  return Run(options, desktop.get(), claim.instance.get(), signals ? signals->get() : nullptr);
}
