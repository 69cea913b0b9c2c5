/*
 * Implements the GTK-free entry points: opening the display through GTK and building a WindowHost
 * behind ShellHost.
 */
#include "shell/desktop.h"

#include <gtk/gtk.h>

#include "shell/main_thread.h"
#include "shell/window_host.h"

namespace orefold::shell {

Status OpenDisplay() {
  // Returns false instead of aborting when no display opens; the thread becomes the main thread
  // only on success.
  if (!gtk_init_check(nullptr, nullptr)) return Fail("cannot open the display");
  BecomeMainThread();
  return {};
}

std::shared_ptr<ShellHost> NewWindowHost(appcore::App& app,
                                         std::shared_ptr<bridge::Bridge> bridge) {
  return std::make_shared<WindowHost>(app, std::move(bridge));
}

}  // namespace orefold::shell
