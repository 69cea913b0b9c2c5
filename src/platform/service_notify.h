// Notices to the service manager (systemd's sd_notify): ready once the program
// serves, stopping when its stop begins. Without NOTIFY_SOCKET (not started as a
// Type=notify service) they do nothing. Safe from any thread.
#pragma once

namespace orefold::platform {

void NotifyReady();
void NotifyStopping();

}  // namespace orefold::platform
