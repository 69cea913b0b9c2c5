// Tray: the icon in the desktop's status area with its menu ("Show Orefold",
// separator, "Quit"). Created and used on the main thread; the actions run
// there too.
#pragma once

#include <filesystem>
#include <functional>

namespace orefold::shell {

struct TrayActions {
  std::function<void()> show;
  std::function<void()> quit;
};

class Tray {
 public:
  // `icon_dir` holds the icon file; empty uses a stock icon.
  Tray(TrayActions actions, const std::filesystem::path& icon_dir);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // True while a status area shows the icon; without one, the window is the
  // only way back to the program.
  bool Shown() const { return connected_; }

 private:
  static void OnConnectionChanged(void* indicator, int connected, void* self);
  static void OnShow(void* item, void* self);
  static void OnQuit(void* item, void* self);

  TrayActions actions_;
  void* indicator_ = nullptr;  // AppIndicator*, kept out of this header
  bool connected_ = false;
};

}  // namespace orefold::shell
