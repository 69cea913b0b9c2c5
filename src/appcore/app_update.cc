// How the App ends after an update started the new executable.
#include <cstdlib>

#include "appcore/app.h"

namespace orefold::appcore {

// As Shutdown does. Without a host nothing else would end the process, so the
// normal shutdown (buffered shares, totals, configuration) runs here first.
void App::EndForUpdate() {
  if (host_) {
    Shutdown();
    return;
  }
  OnShutdown();
  std::exit(0);
}

}  // namespace orefold::appcore
