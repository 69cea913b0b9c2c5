/*
 * Builds the updater's settings from values fixed at build time, lets the feed environment
 * variable override the built-in feed, and records this process's executable path and arguments;
 * the asset name is chosen by the target platform at compile time.
 */
#include "update/settings.h"

#include <cstdlib>

#include "platform/process.h"
#include "platform/paths.h"
#include "version/version.h"

namespace orefold::update {

std::string PlatformAssetName() {
#ifdef _WIN32
  return "Orefold-windows-amd64.exe";
#else
  return "Orefold-linux-amd64";
#endif
}

Settings Settings::FromBuild() {
  Settings settings;
  settings.feed_url = OREFOLD_UPDATE_FEED_URL;
  // Unset or empty leaves the built-in feed in place.
  if (const char* feed = std::getenv(kFeedEnv); feed != nullptr && *feed != '\0') {
    settings.feed_url = feed;
  }
  settings.owner = OREFOLD_UPDATE_OWNER;
  settings.repository = OREFOLD_UPDATE_REPOSITORY;
  settings.current_version = std::string(version::Version);
  settings.asset_name = PlatformAssetName();
  settings.public_key_hex = OREFOLD_UPDATE_PUBLIC_KEY;
  settings.executable = platform::ExecutablePath();
  if (auto arguments = platform::CommandLineArguments()) settings.arguments = std::move(*arguments);
  return settings;
}

}  // namespace orefold::update
