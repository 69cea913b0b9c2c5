/*
 * Each title-bar operation is forwarded to the host when one is set; with no host they do nothing,
 * and WindowIsMaximised reports false.
 */
#include "appcore/window_operations.h"

namespace orefold::appcore {

void WindowOperations::WindowMinimise() {
  if (host_) host_->Minimise();
}

void WindowOperations::WindowToggleMaximise() {
  if (host_) host_->ToggleMaximise();
}

bool WindowOperations::WindowIsMaximised() const {
  return host_ && host_->IsMaximised();
}

void WindowOperations::WindowClose() {
  if (host_) host_->Quit();
}

void WindowOperations::WindowStartDrag() {
  if (host_) host_->StartDrag();
}

}  // namespace orefold::appcore
