/*
 * Serves the page on the LAN through a listener supplied from outside. Apply opens or closes it to
 * match the setting, keeping the key from the data directory and a message saying why the page is
 * not served. The link and its QR code are derived from the listening state, and renewing the key
 * ends every LAN session. One mutex guards all state and is held while the listener is called.
 */
#include "appcore/lan_page.h"

#include <cstdlib>

#include "appcore/qr_code.h"
#include "miner/local_address.h"
#include "util/ipv4_text.h"

namespace orefold::appcore {
namespace {

constexpr const char* kKeyFile = "page-key";

// The LAN-page override comes first, then the local-address override, then the detected address. A
// variable set to an empty string counts as unset.
std::string LANAddress() {
  if (const char* chosen = std::getenv(kLANPageAddressEnv); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  if (const char* local = std::getenv("OREFOLD_LOCAL_ADDRESS"); local != nullptr && *local != '\0') {
    return local;
  }
  return miner::GetLocalIP();
}

}  // namespace

void LANPage::SetListener(std::shared_ptr<LANListener> listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

void LANPage::SetLogger(std::shared_ptr<logger::Logger> log) {
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void LANPage::Apply(bool wanted, const std::filesystem::path& data_dir) {
  std::lock_guard lock(mu_);
  enabled_ = wanted;
  if (!wanted) {
    CloseLocked();
    error_.clear();
    return;
  }
  // When already listening, Apply keeps the open listener and its address, even if the environment
  // has changed since.
  if (listening_) return;
  error_.clear();
  address_ = LANAddress();
  // Each failed check sets error_ and falls through to the warning below. Only the success branch
  // returns early.
  if (!listener_) {
    error_ = "the page server is not running";
  } else if (!util::IsIPv4Text(address_)) {
    error_ = address_.empty() ? "this machine has no LAN address"
                              : "not an IPv4 address: " + address_;
  } else if (auto key = PageKey::Open(data_dir / kKeyFile); !key) {
    error_ = "page key: " + key.error().Message();
  } else if (auto opened = listener_->OpenLAN(address_, *key); !opened) {
    error_ = opened.error().Message();
  } else {
    // The key is kept only after the listener opened, so key_ is present while listening_ is true.
    key_ = std::move(*key);
    listening_ = true;
    if (log_) log_->Infof("bridge", "page served on the LAN at http://{}:{}/", address_, listener_->LANPort());
    return;
  }
  if (log_) log_->Warnf("bridge", "no page on the LAN: {}", error_);
}

void LANPage::CloseLocked() {
  if (!listening_) return;
  // Ending the sessions after closing also drops the connections already accepted, not just new
  // ones.
  listener_->CloseLAN();
  listener_->EndLANSessions();
  listening_ = false;
  key_.reset();
  if (log_) log_->Info("bridge", "page no longer served on the LAN");
}

std::string LANPage::LinkLocked() const {
  if (!listening_) return {};
  // The key goes in the fragment, which the browser never sends to a server.
  return "http://" + address_ + ":" + std::to_string(listener_->LANPort()) +
         "/#token=" + key_->Current();
}

LANPageInfo LANPage::InfoLocked() const {
  LANPageInfo info{.Enabled = enabled_, .Listening = listening_, .Address = address_,
                   .URL = LinkLocked(), .QRSize = 0, .QRPath = {}, .Error = error_};
  // Without a link there is no QR code. If MakeQRCode gives nothing, the size stays 0 and the path
  // stays empty.
  if (!info.URL.empty()) {
    if (auto code = MakeQRCode(info.URL)) {
      info.QRSize = code->size;
      info.QRPath = std::move(code->path);
    }
  }
  return info;
}

LANPageInfo LANPage::GetLANPage() const {
  std::lock_guard lock(mu_);
  return InfoLocked();
}

std::string LANPage::LinkURL() const {
  std::lock_guard lock(mu_);
  return LinkLocked();
}

Result<LANPageInfo> LANPage::RenewLANKey() {
  std::lock_guard lock(mu_);
  if (!listening_) return Fail("the page is not served on the LAN");
  if (auto renewed = key_->Renew(); !renewed) return std::unexpected(renewed.error());
  // A failed renewal returns its error before any session is ended. After success, every LAN
  // client must come back through the new link.
  listener_->EndLANSessions();
  if (log_) log_->Info("bridge", "LAN page key renewed; every LAN session ended");
  return InfoLocked();
}

}  // namespace orefold::appcore
