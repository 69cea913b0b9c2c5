// ShellHost: an AppHost that also owns the program's main loop. Run returns
// when the program is to end (a granted Quit or a stop signal); the caller
// then stops the page bridge and runs the App's shutdown.
#pragma once

#include "appcore/app_host.h"

namespace orefold::shell {

class ShellHost : public appcore::AppHost {
 public:
  // Call on the thread that created the host.
  virtual void Run() = 0;
  // Before Run: keep the window hidden in the tray (a start at login). A host
  // without a window or without a tray ignores it.
  virtual void StartHidden() {}
};

}  // namespace orefold::shell
