// BridgeSettings: where the page's local HTTP + WebSocket server listens. Read
// from the environment and the command line at start-up (the page cannot
// change them: they decide who may reach the program). Plain copyable data.
#pragma once

#include <string>

#include "util/error.h"

namespace orefold::config {

inline constexpr const char* kUiPortEnv = "OREFOLD_UI_PORT";
inline constexpr const char* kUiAddressEnv = "OREFOLD_UI_ADDRESS";

struct BridgeSettings {
  bool Enabled = true;             // false: no page server at all (--no-ui)
  int Port = 10334;                // 0..65535; 0 picks a free port
  std::string Address = "127.0.0.1";  // an IPv4 address; anything but loopback is opt-in
};

// The defaults overridden by OREFOLD_UI_PORT and OREFOLD_UI_ADDRESS. Fails on a
// port that is not a number in 0..65535 and on an address that is not IPv4.
Result<BridgeSettings> BridgeSettingsFromEnvironment();

}  // namespace orefold::config
