// LANPage: the page on the local network. When its setting is on, the bridge
// serves the page on this machine's LAN address as well, to callers holding the
// long-lived page key (data directory, "page-key") instead of the per-start
// token; the settings page shows the link and its QR code, and renewing the key
// ends every LAN session at once. The key is never logged. Safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "appcore/lan_listener.h"
#include "appcore/page_key.h"
#include "logger/logger.h"
#include "util/error.h"

namespace orefold::appcore {

// Names the LAN address the page is served on: OREFOLD_LAN_PAGE_ADDRESS, else the
// machine's LAN address (OREFOLD_LOCAL_ADDRESS, else the first private IPv4).
inline constexpr const char* kLANPageAddressEnv = "OREFOLD_LAN_PAGE_ADDRESS";

// What the settings page shows. JSON: {"enabled", "listening", "address", "url",
// "qrSize", "qrPath", "error"}.
struct LANPageInfo {
  bool Enabled = false;    // the setting
  bool Listening = false;  // the page is served on the LAN address now
  std::string Address;     // that address; empty when none is known
  std::string URL;         // the link with the key; empty unless listening
  int QRSize = 0;          // modules per side of the link's QR code
  std::string QRPath;      // its dark modules as an SVG path (qr_code.h)
  std::string Error;       // why it is not served although enabled
};

template <class BasicJSON>
void to_json(BasicJSON& j, const LANPageInfo& i) {
  j = BasicJSON{{"enabled", i.Enabled}, {"listening", i.Listening}, {"address", i.Address},
                {"url", i.URL},         {"qrSize", i.QRSize},       {"qrPath", i.QRPath},
                {"error", i.Error}};
}

class LANPage {
 public:
  // Set once, before Apply; null (no page server) leaves the LAN page off.
  void SetListener(std::shared_ptr<LANListener> listener);
  void SetLogger(std::shared_ptr<logger::Logger> log);

  // Opens or closes the LAN page to match `wanted`; the key is kept in `data_dir`.
  // Run at start-up and after every settings change.
  void Apply(bool wanted, const std::filesystem::path& data_dir);

  // Operations bound to the page.
  LANPageInfo GetLANPage() const;
  // A new key: the old link stops working and every LAN session ends.
  Result<LANPageInfo> RenewLANKey();

  // The link with the key while the page is served on the LAN; else empty.
  std::string LinkURL() const;

 private:
  std::string LinkLocked() const;
  LANPageInfo InfoLocked() const;
  void CloseLocked();

  mutable std::mutex mu_;  // guards everything below; the listener is called under it
  std::shared_ptr<LANListener> listener_;
  std::shared_ptr<logger::Logger> log_;
  std::shared_ptr<PageKey> key_;  // present while listening
  bool enabled_ = false;
  bool listening_ = false;
  std::string address_;
  std::string error_;
};

}  // namespace orefold::appcore
