/*
 * Locates, reads, writes and guards the configuration file. LoadFrom creates the directory and
 * reads the file with ReadWholeFile, then parses it over the defaults with FromJSON, or writes the
 * defaults when the file is missing. Save and Update serialise the values with ToJSON and hand the
 * text to WriteFileAtomic, which writes a temporary file through WriteNewFile and renames it into
 * place. Save and Update hold the shared mutex only while copying or replacing the values, not
 * during file input or output.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "config/json.h"
#include "platform/paths.h"
#include "util/unique_fd.h"

namespace orefold::config {
namespace {

namespace fs = std::filesystem;

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Error ErrnoError(int err) {
  return Error(std::strerror(err));
}

enum class ReadOutcome { kRead, kMissing };

// Reads in 8 KiB chunks until read returns 0. A file that cannot be opened because it does not
// exist is reported as kMissing rather than an error, so LoadFrom can tell a first run from a
// broken file.
Result<ReadOutcome> ReadWholeFile(const fs::path& path, std::string& out) {
  const util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ENOENT) return ReadOutcome::kMissing;
    return std::unexpected(ErrnoError(errno));
  }
  out.clear();
  char chunk[8192];
  for (;;) {
    const auto n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ErrnoError(errno));
    if (n == 0) return ReadOutcome::kRead;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

// Writes all of `text` to a new owner-only file at `path`.
Status WriteNewFile(const fs::path& path, const std::string& text) {
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.Valid()) return std::unexpected(ErrnoError(errno));
  ::fchmod(fd.Get(), 0600);  // a leftover file keeps its old mode through O_CREAT
  std::size_t written = 0;
  while (written < text.size()) {
    const auto n = ::write(fd.Get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ErrnoError(errno));
    written += static_cast<std::size_t>(n);
  }
  // fsync runs before close so the bytes are on disk before WriteFileAtomic renames the file over
  // the old one; a failing close is reported as well.
  if (::fsync(fd.Get()) != 0 || fd.Reset() != 0) return std::unexpected(ErrnoError(errno));
  return {};
}

// $XDG_DATA_HOME, else ~/.local/share (the working directory when HOME is unset too).
fs::path UserDataHome() {
  if (auto xdg = EnvOrEmpty("XDG_DATA_HOME"); !xdg.empty()) return fs::path(xdg);
  if (auto home = EnvOrEmpty("HOME"); !home.empty()) return fs::path(home) / ".local" / "share";
  return ".";
}

}  // namespace

Result<fs::path> ConfigFilePath() {
  if (auto env = EnvOrEmpty(kConfigFileEnv); !env.empty()) return fs::path(env);
  auto exe = platform::ExecutablePath();
  if (!exe) return Fail("resolve executable path", exe.error());
  std::error_code ec;
  const auto resolved = fs::canonical(*exe, ec);
  if (ec) return Fail("resolve symlinks", Error(ec.message()));
  // Installed by the package, the program's directory is the system's: each user's
  // own data directory holds the configuration instead.
  if (resolved.parent_path() == "/usr/bin") return UserDataHome() / "orefold" / "config.json";
  return resolved.parent_path() / "data" / "config.json";
}

fs::path DataDirFor(const fs::path& config_path) {
  if (auto env = EnvOrEmpty(kDataDirEnv); !env.empty()) return env;
  // A bare file name such as "config.json" has no parent path, so the data goes to the current
  // directory.
  if (config_path.empty() || !config_path.has_parent_path()) return ".";
  return config_path.parent_path();
}

Status WriteFileAtomic(const fs::path& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays inside one directory and
  // replaces the old file in a single step.
  fs::path tmp = path;
  tmp += ".tmp";
  if (auto written = WriteNewFile(tmp, text); !written) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return Fail("write config tmp", written.error());
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return Fail("rename config", Error(ec.message()));
  }
  return {};
}

Config::Config(Settings settings, fs::path path)
    : settings_(std::move(settings)), path_(std::move(path)) {}

// path_ is const and cannot be moved from, so both members are copied, the settings under the
// source's reader lock through Get.
Config::Config(Config&& other) noexcept : settings_(other.Get()), path_(other.path_) {}

Config Config::Defaults() {
  return Config(Settings{}, {});
}

Result<Config> Config::Load() {
  auto path = ConfigFilePath();
  if (!path) return Fail("config path", path.error());
  return LoadFrom(*path);
}

Result<Config> Config::LoadFrom(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Fail("create config dir", Error(ec.message()));
  }
  Config config(Settings{}, path);
  std::string text;
  auto read = ReadWholeFile(path, text);
  if (!read) return Fail("read config", read.error());
  if (*read == ReadOutcome::kMissing) {
    // A missing file is written at once with the defaults, so the next start reads it back.
    if (auto saved = config.Save(); !saved) return Fail("save default config", saved.error());
    return config;
  }
  // The mode's default applies to new files only: an existing file without the key runs solo.
  config.settings_.MiningMode.clear();
  if (auto parsed = FromJSON(text, config.settings_); !parsed) {
    return Fail("parse config", parsed.error());
  }
  // FromJSON treats null as absent, so "miningMode": null and "miningMode": "" also end up solo.
  if (config.settings_.MiningMode.empty()) config.settings_.MiningMode = "solo";
  return config;
}

Status Config::Save() const {
  if (path_.empty()) return Fail("write config tmp", Error("configuration has no file path"));
  Result<std::string> text;
  {
    std::shared_lock lock(mu_);
    // Only the serialisation runs under the reader lock; the file is written after the lock is
    // released, so readers are not held up by the disk.
    text = ToJSON(settings_);
  }
  if (!text) return Fail("marshal config", text.error());
  return WriteFileAtomic(path_, *text);
}

Status Config::Update(const Settings& other) {
  {
    std::unique_lock lock(mu_);
    // The writer lock is dropped before Save, which takes the reader lock itself; taking it while
    // still holding the writer lock on the same shared_mutex would deadlock.
    settings_ = other;
  }
  return Save();
}

Settings Config::Get() const {
  std::shared_lock lock(mu_);
  return settings_;
}

fs::path Config::DataDir() const { return DataDirFor(path_); }

}  // namespace orefold::config
