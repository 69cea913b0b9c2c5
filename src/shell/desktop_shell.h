// DesktopShell: the desktop module (window, web view, tray) loaded into the
// program, for runs that show a window; a headless run never loads it and so
// never maps GTK or WebKit. Keep the value until every host the module made,
// and the App holding one, are gone; the module's code itself stays mapped
// until the program exits.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/loaded_module.h"
#include "shell/desktop_module.h"
#include "shell/shell_host.h"
#include "util/error.h"

namespace orefold::shell {

class DesktopShell {
 public:
  // Loads the module from the first of DesktopModulePlaces that holds it.
  // Fails with the reason (not found, the loader's message, another ABI).
  static Result<DesktopShell> Load();

  // As in desktop.h.
  Status OpenDisplay() const { return entry_->open_display(); }
  std::shared_ptr<ShellHost> NewWindowHost(appcore::App& app,
                                           std::shared_ptr<bridge::Bridge> bridge) const {
    return entry_->new_window_host(app, std::move(bridge));
  }

 private:
  static Result<DesktopShell> Open(const std::filesystem::path& path);
  DesktopShell(platform::LoadedModule module, const DesktopEntry* entry)
      : module_(std::move(module)), entry_(entry) {}

  platform::LoadedModule module_;
  const DesktopEntry* entry_;
};

// Where the module is looked for, in order: `override_path` alone when it is
// not empty (OREFOLD_DESKTOP_MODULE), else beside the executable, else in
// ../lib/orefold/ from it (the installed layout).
std::vector<std::filesystem::path> DesktopModulePlaces(const std::filesystem::path& override_path,
                                                       const std::filesystem::path& executable);

}  // namespace orefold::shell
