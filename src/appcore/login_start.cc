/*
 * Implements start-at-login by writing or removing an XDG autostart desktop entry. The entry's
 * path comes from XDG_CONFIG_HOME, else HOME, and the entry launches this program's own executable
 * minimised. Reading the setting only checks that the file exists, while changes are serialised by
 * a mutex.
 */
#include "appcore/login_start.h"

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"

namespace orefold::appcore {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable becomes empty, so callers treat it like one set to an empty string.
  return value != nullptr ? value : "";
}

// An Exec argument in double quotes, as the desktop entry format escapes them.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Backslash-escapes the four characters that the double-quoted Exec form reserves. For
    // example, my "app" becomes "my \"app\"".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

fs::path AutostartEntryPath() {
  if (const std::string config = Env("XDG_CONFIG_HOME"); !config.empty()) {
    return fs::path(config) / "autostart" / "orefold.desktop";
  }
  if (const std::string home = Env("HOME"); !home.empty()) {
    return fs::path(home) / ".config" / "autostart" / "orefold.desktop";
  }
  return {};
}

std::string AutostartEntry(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orefold\n"
         "Comment=Stratum mining server, started at login in the tray\n"
         "Exec=" + Quoted(program.string()) + " --minimised\n"
         "Icon=orefold\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool LoginStart::GetStartAtLogin() const {
  std::error_code ec;
  const fs::path entry = AutostartEntryPath();
  // An error while checking existence sets ec and reads as off.
  return !entry.empty() && fs::exists(entry, ec);
}

Result<bool> LoginStart::SetStartAtLogin(bool enabled) {
  std::lock_guard lock(mu_);
  const fs::path entry = AutostartEntryPath();
  if (entry.empty()) return Fail("no home directory for the autostart entry");
  std::error_code ec;
  if (!enabled) {
    // Removing an absent entry is not an error, because remove then returns false without setting
    // ec.
    fs::remove(entry, ec);
    if (ec) return Fail(entry.string() + ": " + ec.message());
    return false;
  }
  const auto program = platform::ExecutablePath();
  if (!program) return Fail("program path", program.error());
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return Fail(entry.parent_path().string() + ": " + ec.message());
  std::ofstream out(entry, std::ios::trunc);
  out << AutostartEntry(*program);
  out.close();
  // Checking the stream after close catches failures from both writing and closing.
  if (!out) return Fail("cannot write " + entry.string());
  return true;
}

}  // namespace orefold::appcore
