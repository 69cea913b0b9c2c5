// Settings of the self-update: where releases come from, which asset is this
// platform's executable, the key that signs it, the executable to replace and
// how to start it again. Built once at start-up (FromBuild) and read-only
// afterwards; tests fill one by hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "util/error.h"

namespace orefold::update {

// Environment variable that replaces the release feed's base address.
inline constexpr const char* kFeedEnv = "OREFOLD_UPDATE_FEED";
// Set on the relaunched process: the id of the process it replaces.
inline constexpr const char* kRelaunchAfterPidEnv = "OREFOLD_RELAUNCH_AFTER_PID";

// Moves a file; returns the failure. The default is std::filesystem::rename.
using RenameFile =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

struct Settings {
  // Base address of the release feed; empty: no feed (every check fails).
  // https, or http to a loopback host only.
  std::string feed_url;
  std::string owner;
  std::string repository;
  std::string current_version;
  std::string asset_name;  // this platform's executable among the release's assets
  // Hex Ed25519 public key that signs the assets; empty: no update is ever applied.
  std::string public_key_hex;
  // The running executable as found at start-up, or why it was not.
  Result<std::filesystem::path> executable = Fail("executable path not recorded");
  std::vector<std::string> arguments;  // the command line without the program name

  std::chrono::milliseconds feed_timeout{12000};       // whole request, body included
  std::chrono::milliseconds download_timeout{300000};  // whole download
  std::size_t max_feed_bytes = 1u << 20;
  std::size_t max_download_bytes = 256u << 20;
  RenameFile rename;  // empty: std::filesystem::rename (tests make it fail)

  // The build's settings, OREFOLD_UPDATE_FEED over the built-in feed, and
  // this process's executable and arguments as they are now.
  static Settings FromBuild();
};

// "Orefold-windows-amd64.exe" on Windows, "Orefold-linux-amd64" on Linux.
std::string PlatformAssetName();

}  // namespace orefold::update
