/*
 * Builds the two device API requests and reads their outcomes. A request value goes to
 * RunDeviceRequests, and each DeviceOutcome it returns is read by ReadSystemInfo or
 * ReadPatchVerdict.
 */
#include "miner/device_api.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace orefold::miner {

namespace {

constexpr int kDefaultHTTPPort = 80;

}  // namespace

std::string DeviceURL(std::string_view ip, int port, std::string_view path) {
  if (port == kDefaultHTTPPort) return fmt::format("http://{}{}", ip, path);
  return fmt::format("http://{}:{}{}", ip, port, path);
}

DeviceRequest SystemInfoRequest(std::string_view ip, int port) {
  return {.url = DeviceURL(ip, port, "/api/system/info")};
}

std::string PoolSettingsBody(std::string_view host, int stratum_port, std::string_view user) {
  // nlohmann's object keeps its keys sorted, which is exactly the order wanted.
  // Text that is not UTF-8 goes out with U+FFFD for the bad bytes instead of throwing.
  nlohmann::json body{{"stratumPort", stratum_port}, {"stratumURL", host}, {"stratumUser", user}};
  // An indent of -1 gives compact output with no newlines or spaces.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DeviceRequest PoolSettingsRequest(std::string_view ip, int port, std::string_view host,
                                  int stratum_port, std::string_view user) {
  // read_body is false because only the status decides the verdict.
  return {.url = DeviceURL(ip, port, "/api/system"),
          .method = "PATCH",
          .body = PoolSettingsBody(host, stratum_port, user),
          .read_body = false};
}

Result<DeviceSystemInfo> ReadSystemInfo(const DeviceOutcome& outcome) {
  // Checks run in order: transport, then status, then body read, then parse. A non-200 answer is
  // therefore reported by its status even when its body also failed.
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->status != 200) return Fail(fmt::format("status {}", outcome->status));
  if (outcome->body_error) return std::unexpected(*outcome->body_error);
  return ParseSystemInfo(outcome->body);
}

Status ReadPatchVerdict(const DeviceOutcome& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->status != 200)
    return Fail(fmt::format("configure failed with status {}", outcome->status));
  return {};
}

}  // namespace orefold::miner
