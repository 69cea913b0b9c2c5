// The two requests of the device management API, and how their answers are
// read: GET /api/system/info (system information) and PATCH /api/system (pool
// settings). Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "miner/device_http.h"
#include "miner/device_info.h"
#include "util/error.h"
#include "util/ipv4_text.h"

namespace orefold::miner {

// Only dotted-quad IPv4 text is ever put into a device URL, so a caller's
// text can never pick another host or path.
using util::IsIPv4Text;

// "http://<ip>/<path>", with ":<port>" after the address unless it is 80.
std::string DeviceURL(std::string_view ip, int port, std::string_view path);

DeviceRequest SystemInfoRequest(std::string_view ip, int port);

// {"stratumPort":<port>,"stratumURL":<host>,"stratumUser":<user>}: the keys in
// this order, no spaces.
std::string PoolSettingsBody(std::string_view host, int stratum_port, std::string_view user);
DeviceRequest PoolSettingsRequest(std::string_view ip, int port, std::string_view host,
                                  int stratum_port, std::string_view user);

// The system information from a GET's outcome: the transport error, "status %d"
// for any status but 200, the body's read error, or its decode error.
Result<DeviceSystemInfo> ReadSystemInfo(const DeviceOutcome& outcome);

// A PATCH's verdict: the transport error unchanged, success on 200, else
// "configure failed with status %d".
Status ReadPatchVerdict(const DeviceOutcome& outcome);

}  // namespace orefold::miner
