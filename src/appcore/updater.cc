/*
 * Wraps the update library for the page: the version, on-demand and background checks, and an
 * apply that runs one at a time. An apply downloads and replaces the executable, relaunches it,
 * and then ends this program. The start-up check lives in startup_check_, which Stop and the
 * destructor reset, so it is asked to stop and then joined.
 */
#include "appcore/updater.h"

#include <fmt/format.h>

#include "update/apply.h"
#include "version/version.h"

namespace orefold::appcore {

Updater::Updater(update::Settings settings, std::function<void(const update::Info&)> announce,
                 std::function<void()> end_program)
    : settings_(std::move(settings)),
      announce_(std::move(announce)),
      end_program_(std::move(end_program)) {}

Updater::~Updater() {
  Stop();
}

std::string Updater::GetVersion() const {
  return std::string(version::Version);
}

update::Info Updater::CheckForUpdate() const {
  return update::Check(settings_);
}

void Updater::CheckOnStartup() {
  // Assigning over a running check first stops and joins it. The stop token lets Check give up
  // early, and nothing is announced for a result that is current or has an error.
  startup_check_ = std::jthread([this](std::stop_token stop) {
    const update::Info info = update::Check(settings_, stop);
    if (info.Available && info.Error.empty()) announce_(info);
  });
}

Status Updater::ApplyUpdate() {
  // One download and one replacement at a time: a second would write the same files.
  if (applying_.exchange(true)) return Fail("an update is already being applied");
  // Only a failure clears the flag, so the apply can be tried again afterwards.
  if (auto applied = ApplyLatestRelease(); !applied) {
    applying_ = false;
    return applied;
  }
  end_program_();  // the flag stays set: this program is ending
  return {};
}

Status Updater::ApplyLatestRelease() {
  // A fresh check on each apply means the asset installed is the latest at this moment, not one
  // found by an earlier check.
  const update::Info info = update::Check(settings_);
  if (!info.Error.empty()) return Fail("update check failed: " + info.Error);
  if (!info.Available) return Fail(fmt::format("already up to date ({})", info.Current));
  if (!info.SelfApplies) {
    return Fail(
        fmt::format("automatic update isn't available on this platform — download {} from {}",
                    settings_.asset_name, info.ReleaseURL));
  }
  if (log_) log_->Infof("app", "applying update {} from {}", info.Latest, info.AssetURL);
  if (auto applied = update::Apply(settings_, info.AssetURL); !applied) return applied;
  if (auto started = update::Relaunch(settings_); !started) {
    return Fail(fmt::format("update applied but relaunch failed: {} (restart Orefold manually)",
                            started.error().Message()));
  }
  if (log_) log_->Infof("app", "update {} applied; the new executable has started", info.Latest);
  return {};
}

}  // namespace orefold::appcore
