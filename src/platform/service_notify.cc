#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

namespace orefold::platform {

// unset_environment 0: a process the program starts after an update is still
// the service's main process and must be able to report in turn.
void NotifyReady() { (void)sd_notify(0, "READY=1"); }

void NotifyStopping() { (void)sd_notify(0, "STOPPING=1"); }

}  // namespace orefold::platform
