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
};

}  // namespace orefold::shell
