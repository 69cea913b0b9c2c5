// The module's entry point: the table of the desktop shell's functions.
#include "shell/desktop.h"
#include "shell/desktop_module.h"

extern "C" __attribute__((visibility("default"))) const orefold::shell::DesktopEntry*
orefold_desktop_entry() {
  static constexpr orefold::shell::DesktopEntry kEntry{
      .abi = orefold::shell::kDesktopAbi,
      .open_display = &orefold::shell::OpenDisplay,
      .new_window_host = &orefold::shell::NewWindowHost,
  };
  return &kEntry;
}
