// Plain-HTTP requests to devices on the local network, run as one batch over
// libcurl's multi interface on the calling thread: at most `max_in_flight`
// requests at once, each bounded in time and in the size of the answer, so a
// slow, silent or flooding device costs us one slot for the time-out at most.
// No proxy from the environment is used. RunDeviceRequests is reentrant: each
// call owns its handles, and calls on different threads do not interact.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace orefold::miner {

struct DeviceRequest {
  std::string url;            // http://...
  std::string method{"GET"};  // "GET", or "PATCH" with `body` sent as application/json
  std::string body{};
  bool read_body = true;  // false: the exchange ends at the answer's first body byte
};

struct DeviceLimits {
  std::chrono::milliseconds connect_timeout{2000};  // TCP connect
  std::chrono::milliseconds total_timeout{2000};    // connect, request, headers and body together
  std::size_t max_body_bytes = 64 * 1024;          // a larger body is a read error
  std::size_t max_in_flight = 50;                   // 0 counts as 1
};

struct DeviceResponse {
  long status = 0;
  std::string body{};
  // Set when the status line came but the body did not arrive whole (time-out,
  // reset, larger than max_body_bytes). Never set when read_body is false.
  std::optional<Error> body_error{};
  double first_byte_ms = 0;  // start of the request to the answer's first byte
};

// An error means no status line came back (refused, time-out, not HTTP).
using DeviceOutcome = Result<DeviceResponse>;

// Called on the caller's thread once per request, in the order they finish,
// with the request's index in the batch.
using DeviceDone = std::function<void(std::size_t index, DeviceOutcome outcome)>;

// Runs every request and returns when all have finished.
void RunDeviceRequests(const std::vector<DeviceRequest>& requests, const DeviceLimits& limits,
                       const DeviceDone& done);

}  // namespace orefold::miner
