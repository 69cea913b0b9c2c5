// LoginStart: "Start at login" for the desktop. On, it writes an XDG autostart
// entry ($XDG_CONFIG_HOME/autostart/orefold.desktop, else ~/.config/...) that
// starts this program with its window hidden in the tray; off, it removes it.
// The entry's presence is the setting. Safe from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "util/error.h"

namespace orefold::appcore {

// The autostart entry's path for the current user; empty when neither
// XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path AutostartEntryPath();

// The entry's text for the program at `program`.
std::string AutostartEntry(const std::filesystem::path& program);

class LoginStart {
 public:
  // Operations bound to the page.
  bool GetStartAtLogin() const;
  // Writes or removes the entry; returns the setting as it now is.
  Result<bool> SetStartAtLogin(bool enabled);

 private:
  mutable std::mutex mu_;  // one change at a time
};

}  // namespace orefold::appcore
