// WindowOperations: the page's title bar (minimise, maximise, close, drag),
// each handed to the host; nothing happens without one. Close asks the host
// to quit, which minimises to the background unless a shutdown was asked.
//
// Threads: safe from any thread once the host is set (before the page can call).
#pragma once

#include <memory>

#include "appcore/app_host.h"

namespace orefold::appcore {

class WindowOperations {
 public:
  void SetHost(std::shared_ptr<AppHost> host) { host_ = std::move(host); }

  void WindowMinimise();
  void WindowToggleMaximise();
  bool WindowIsMaximised() const;
  void WindowClose();
  void WindowStartDrag();

 private:
  std::shared_ptr<AppHost> host_;
};

}  // namespace orefold::appcore
