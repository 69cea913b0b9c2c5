// The device API's answers as fleet discovery reads them: the system
// information of a GET (status and body as the device sent them) turned into
// a discovered miner, its telemetry and its power, and the PATCH verdict.
// The first byte picks the status and whether the body arrived whole.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "miner/device_api.h"
#include "miner/device_info.h"
#include "miner/discovery_records.h"

namespace {

using namespace orefold;
using namespace orefold::miner;

DeviceOutcome OutcomeOf(std::uint8_t selector, std::string body) {
  static constexpr long kStatuses[] = {200, 200, 200, 200, 404, 500, 301, 0};
  DeviceResponse response{.status = kStatuses[selector & 7], .body = std::move(body)};
  if (selector & 0x40) response.body_error = Error("body cut short");
  if (selector & 0x80) return std::unexpected(Error("connection refused"));
  return response;
}

void UseInfo(const DeviceSystemInfo& info) {
  (void)PowerWatts(info);
  if (IsMiningDevice(info)) {
    const nlohmann::json miner = ToDiscoveredMiner("192.0.2.7", info);
    (void)miner.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  const nlohmann::json telemetry = ToTelemetry("192.0.2.7", 12.5, info);
  (void)telemetry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  FUZZ_CHECK(!BestDiffText(info.power).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const DeviceOutcome outcome = OutcomeOf(data[0], body);
  if (const auto info = ReadSystemInfo(outcome)) {
    FUZZ_CHECK(outcome && outcome->status == 200);
    UseInfo(*info);
  }
  (void)ReadPatchVerdict(outcome);
  return 0;
}
