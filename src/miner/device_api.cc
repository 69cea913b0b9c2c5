#include "miner/device_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace orefold::miner {

namespace {

constexpr int kDefaultHttpPort = 80;

// One decimal part of a dotted quad: 1 to 3 digits, at most 255.
bool IsOctet(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  if (!std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) return false;
  int value = 0;
  std::from_chars(part.data(), part.data() + part.size(), value);
  return value <= 255;
}

}  // namespace

bool IsIPv4Text(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = text.find('.');
    bool last = part == 3;
    if (last != (dot == std::string_view::npos)) return false;
    if (!IsOctet(text.substr(0, dot))) return false;
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  return true;
}

std::string DeviceUrl(std::string_view ip, int port, std::string_view path) {
  if (port == kDefaultHttpPort) return fmt::format("http://{}{}", ip, path);
  return fmt::format("http://{}:{}{}", ip, port, path);
}

DeviceRequest SystemInfoRequest(std::string_view ip, int port) {
  return {.url = DeviceUrl(ip, port, "/api/system/info")};
}

std::string PoolSettingsBody(std::string_view host, int stratum_port, std::string_view user) {
  // nlohmann's object keeps its keys sorted, which is exactly the order wanted.
  // Text that is not UTF-8 goes out with U+FFFD for the bad bytes instead of throwing.
  nlohmann::json body{{"stratumPort", stratum_port}, {"stratumURL", host}, {"stratumUser", user}};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DeviceRequest PoolSettingsRequest(std::string_view ip, int port, std::string_view host,
                                  int stratum_port, std::string_view user) {
  return {.url = DeviceUrl(ip, port, "/api/system"),
          .method = "PATCH",
          .body = PoolSettingsBody(host, stratum_port, user),
          .read_body = false};
}

Result<DeviceSystemInfo> ReadSystemInfo(const DeviceOutcome& outcome) {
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
