// The App's self-update operations: the version, the check, applying a
// release in place and the check after the page has loaded.
#include <fmt/format.h>

#include <cstdlib>

#include "appcore/app.h"
#include "update/apply.h"
#include "version/version.h"

namespace orefold::appcore {

std::string App::GetVersion() const { return std::string(version::Version); }

update::Info App::CheckForUpdate() const { return update::Check(updateSettings_); }

void App::SetUpdateSettings(update::Settings settings) { updateSettings_ = std::move(settings); }

// Once, on a thread of its own; failures are silent. The App's end stops it.
void App::checkUpdatesOnStartup() {
  updateCheck_ = std::jthread([this](std::stop_token stop) {
    const update::Info info = update::Check(updateSettings_, stop);
    if (info.Available && info.Error.empty() && host_) emit("update:available", info);
  });
}

Status App::ApplyUpdate() {
  // One download and one replacement at a time: a second would write the same files.
  if (applyingUpdate_.exchange(true)) return Fail("an update is already being applied");
  if (auto applied = applyLatestRelease(); !applied) {
    applyingUpdate_ = false;
    return applied;
  }
  endForUpdate();  // the flag stays set: this program is ending
  return {};
}

Status App::applyLatestRelease() {
  const update::Info info = update::Check(updateSettings_);
  if (!info.Error.empty()) return Fail("update check failed: " + info.Error);
  if (!info.Available) return Fail(fmt::format("already up to date ({})", info.Current));
  if (!info.SelfApplies) {
    return Fail(fmt::format(
        "automatic update isn't available on this platform — download {} from {}",
        updateSettings_.asset_name, info.ReleaseURL));
  }
  if (log_) log_->Infof("app", "applying update {} from {}", info.Latest, info.AssetURL);
  if (auto applied = update::Apply(updateSettings_, info.AssetURL); !applied) return applied;
  if (auto started = update::Relaunch(updateSettings_); !started) {
    return Fail(fmt::format("update applied but relaunch failed: {} (restart Orefold manually)",
                            started.error().Message()));
  }
  if (log_) log_->Infof("app", "update {} applied; the new executable has started", info.Latest);
  return {};
}

// As Shutdown does. Without a host nothing else would end the process, so the
// normal shutdown (buffered shares, totals, configuration) runs here first.
void App::endForUpdate() {
  if (host_) {
    Shutdown();
    return;
  }
  OnShutdown();
  std::exit(0);
}

}  // namespace orefold::appcore
