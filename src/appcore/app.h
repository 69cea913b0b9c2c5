// App: the one application object. Owns every long-lived service, starts and
// stops them by mining mode, turns their events into statistics and page events,
// and offers the operations the page calls.
//
// Threads: the shell calls the lifecycle callbacks; every public operation may be
// called from any thread, concurrently. Services are started, stopped and called
// outside the App's locks; the locks only guard swaps of references and small fields.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "appcore/app_host.h"
#include "config/config.h"
#include "logger/logger.h"
#include "util/error.h"

namespace orefold::appcore {

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Stores the host; call once before OnStartup.
  void SetHost(std::shared_ptr<AppHost> host);

  // Lifecycle callbacks of the shell.
  void OnStartup();
  void OnDomReady();
  bool OnBeforeClose();  // true keeps the program running
  void OnShutdown();

  // Operations bound to the page.
  Status StartStratum();
  Status StopStratum();
  bool IsStratumRunning() const;
  void Shutdown();
  void ShowWindow();

  // The live configuration; present after OnStartup.
  std::shared_ptr<config::Config> GetConfigObject() const { return config_; }
  // The logger; absent before OnStartup or when it could not be created.
  std::shared_ptr<logger::Logger> GetLogger() const { return log_; }

 private:
  void emit(const std::string& name, const std::optional<nlohmann::json>& payload = std::nullopt);
  void loadConfig();
  void initLogger();
  void scheduleAutoStart();
  Status startSolo();
  Status startProxy();

  std::shared_ptr<config::Config> config_;
  std::shared_ptr<logger::Logger> log_;
  mutable std::shared_mutex svcMu_;  // guards the mode's service references
  std::stop_source stopStats_;
  std::once_flag stopStatsOnce_;
  std::atomic<bool> forceQuit_{false};
  std::shared_ptr<AppHost> host_;
  std::jthread autoStart_;
};

}  // namespace orefold::appcore
