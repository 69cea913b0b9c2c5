// Config: the program's one configuration file. Loaded once at start-up, replaced
// section by section from the settings screen, saved atomically (temp file with
// owner-only permissions, then rename) on save and at shutdown.
// All methods are safe to call from any thread; one reader-writer lock guards the values.
#pragma once

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "config/settings.h"
#include "util/error.h"

namespace orefold::config {

inline constexpr const char* kConfigFileEnv = "OREFOLD_CONFIG_FILE";
inline constexpr const char* kDataDirEnv = "OREFOLD_DATA_DIR";

class Config {
 public:
  // The defaults, with no file path: saves fail and the data directory is
  // OREFOLD_DATA_DIR or the current directory.
  static Config Defaults();

  // Finds the file (OREFOLD_CONFIG_FILE, else "data/config.json" beside the
  // executable), creates it with the defaults when missing, else reads it over
  // the defaults. An existing file without "miningMode" runs solo. No validation.
  static Result<Config> Load();
  static Result<Config> LoadFrom(const std::filesystem::path& path);

  Config(Config&& other) noexcept;
  Config& operator=(Config&&) = delete;

  Status Save() const;

  // Copies every section and the mode from `other`, keeping the path, then saves.
  Status Update(const Settings& other);

  // A copy of the values, taken under the reader lock.
  Settings Get() const;

  // Calls `fn(const Settings&)` under the reader lock; keep it short.
  template <class Fn>
  auto Read(Fn&& fn) const {
    std::shared_lock lock(mu_);
    return fn(static_cast<const Settings&>(settings_));
  }

  // Calls `fn(Settings&)` under the writer lock; keep it short.
  template <class Fn>
  auto Write(Fn&& fn) {
    std::unique_lock lock(mu_);
    return fn(settings_);
  }

  const std::filesystem::path& GetPath() const { return path_; }
  std::filesystem::path DataDir() const;
  std::filesystem::path LogDir() const { return DataDir() / "logs"; }
  std::filesystem::path DBPath() const { return DataDir() / "orefold.db"; }

 private:
  Config(Settings settings, std::filesystem::path path);

  Settings settings_;
  const std::filesystem::path path_;
  mutable std::shared_mutex mu_;
};

// Where the configuration file is: OREFOLD_CONFIG_FILE, else "data/config.json"
// beside the executable (symlinks resolved).
Result<std::filesystem::path> ConfigFilePath();

// The data directory of the configuration at `config_path`: OREFOLD_DATA_DIR,
// else the file's directory ("." for a path without one).
std::filesystem::path DataDirFor(const std::filesystem::path& config_path);

// Writes `text` to `path` atomically: `path`.tmp with owner-only permissions,
// then rename over `path`. No ".tmp" is left behind on failure.
Status WriteFileAtomic(const std::filesystem::path& path, const std::string& text);

}  // namespace orefold::config
