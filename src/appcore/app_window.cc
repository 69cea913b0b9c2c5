// The window operations of the page's title bar; each goes to the host.
#include "appcore/app.h"
#include "appcore/app_host.h"

namespace orefold::appcore {

void App::WindowMinimise() {
  if (host_) host_->Minimise();
}

void App::WindowToggleMaximise() {
  if (host_) host_->ToggleMaximise();
}

bool App::WindowIsMaximised() const { return host_ && host_->IsMaximised(); }

void App::WindowClose() {
  if (host_) host_->Quit();
}

void App::WindowStartDrag() {
  if (host_) host_->StartDrag();
}

}  // namespace orefold::appcore
