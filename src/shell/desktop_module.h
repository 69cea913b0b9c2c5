// The desktop shell as a loadable module (orefold-desktop.so): the table of
// entry points it gives the program. The module takes the App, the bridge and
// the logger from the executable, so both must come from the same build; the
// ABI number changes whenever this table or a type it passes changes, and a
// module with another number is refused on load.
#pragma once

#include "shell/desktop.h"

namespace orefold::shell {

inline constexpr int kDesktopAbi = 1;
inline constexpr const char* kDesktopModuleFile = "orefold-desktop.so";
inline constexpr const char* kDesktopEntrySymbol = "orefold_desktop_entry";

// See desktop.h for what the two functions do.
struct DesktopEntry {
  int abi;
  Status (*open_display)();
  std::shared_ptr<ShellHost> (*new_window_host)(appcore::App& app,
                                                std::shared_ptr<bridge::Bridge> bridge);
};

using DesktopEntryFunction = const DesktopEntry* (*)();

}  // namespace orefold::shell

// The module's one entry point, named by kDesktopEntrySymbol.
extern "C" const orefold::shell::DesktopEntry* orefold_desktop_entry();
