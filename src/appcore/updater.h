// Updater: the program's self-update as the page sees it: the version, the
// check against the release feed, the check once the page has loaded, and
// applying a release in place.
//
// Threads: every method is safe from any thread. ApplyUpdate blocks for the
// download and, once the new executable has started, calls `end_program`; a
// second call while one runs is refused. The start-up check runs on a thread
// of its own, stopped and joined by the destructor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "logger/logger.h"
#include "update/check.h"
#include "update/settings.h"
#include "util/error.h"

namespace orefold::appcore {

class Updater {
 public:
  // `settings`: the executable, its arguments and the feed, recorded before any
  // update can move the executable. `announce` tells the page of a newer
  // release; `end_program` ends this program once the new one has started.
  Updater(update::Settings settings, std::function<void(const update::Info&)> announce,
          std::function<void()> end_program);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Replaces the settings; call before the first check (tests point them at a local feed).
  void SetSettings(update::Settings settings) { settings_ = std::move(settings); }
  void SetLogger(std::shared_ptr<logger::Logger> log) { log_ = std::move(log); }

  std::string GetVersion() const;
  update::Info CheckForUpdate() const;
  Status ApplyUpdate();
  // Once, in the background; failures are silent.
  void CheckOnStartup();
  // Stops and joins the start-up check.
  void Stop() { startup_check_ = {}; }

 private:
  Status ApplyLatestRelease();

  update::Settings settings_;
  std::shared_ptr<logger::Logger> log_;
  const std::function<void(const update::Info&)> announce_;
  const std::function<void()> end_program_;
  std::atomic<bool> applying_{false};
  std::jthread startup_check_;
};

}  // namespace orefold::appcore
