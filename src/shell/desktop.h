// The desktop shell's entry points, free of GTK types: open the display, then
// build the window host (window, web view on the page, tray icon).
#pragma once

#include <memory>

#include "shell/shell_host.h"
#include "util/error.h"

namespace orefold::appcore {
class App;
}
namespace orefold::bridge {
class Bridge;
}

namespace orefold::shell {

// Connects to the display (DISPLAY or WAYLAND_DISPLAY) and makes the calling
// thread the GTK main thread. Fails when no display can be opened.
Status OpenDisplay();

// The window host; call on the main thread after OpenDisplay. `app` must
// outlive the host; `bridge` (may be null: the window then says there is no
// page) serves the page the window shows.
std::shared_ptr<ShellHost> NewWindowHost(appcore::App& app, std::shared_ptr<bridge::Bridge> bridge);

}  // namespace orefold::shell
