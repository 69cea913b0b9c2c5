/*
 * Converts device requests into HTTP requests that share one set of limits. It runs them as one
 * batch with at most max_in_flight at a time, and hands each result to done under its original
 * index as a DeviceOutcome.
 */
#include "miner/device_http.h"

#include "http/batch.h"

namespace orefold::miner {

namespace {

http::Request ToHTTPRequest(const DeviceRequest& request, const DeviceLimits& limits) {
  http::Request out{.method = request.method,
                    .url = request.url,
                    .timeout = limits.total_timeout,
                    .connect_timeout = limits.connect_timeout,
                    .max_body_bytes = limits.max_body_bytes,
                    .protocols = "http",
                    .use_environment_proxy = false,  // devices sit on the LAN: never via a proxy
                    .read_body = request.read_body};
  // Only a non-GET request carries the body and the JSON content type.
  if (request.method != "GET") {
    out.headers = {"Content-Type: application/json"};
    out.body = request.body;
  }
  return out;
}

DeviceOutcome ToDeviceOutcome(const DeviceRequest& request, http::Outcome outcome) {
  // On failure, whatever arrived is held in the error's partial response. Status 0 means no status
  // line was received.
  http::Response& answer = outcome ? *outcome : outcome.error().partial;
  // No status line: the request failed; a status line with a failure: the body did.
  if (!outcome && answer.status == 0) {
    // The error is given the method and URL as context.
    return std::unexpected(outcome.error().In(request.method + " " + request.url));
  }
  DeviceResponse response{.status = answer.status,
                          .body = std::move(answer.body),
                          .first_byte_ms = static_cast<double>(answer.first_byte.count()) / 1000.0};
  // A status line arrived but the body failed. The response is still returned with body_error set,
  // so the reader can report the status first.
  if (!outcome) response.body_error = outcome.error().In("read body of " + request.url);
  return response;
}

}  // namespace

void RunDeviceRequests(const std::vector<DeviceRequest>& requests, const DeviceLimits& limits,
                       const DeviceDone& done) {
  std::vector<http::Request> batch;
  batch.reserve(requests.size());
  for (const DeviceRequest& request : requests) batch.push_back(ToHTTPRequest(request, limits));
  // The batch is built in the same order as requests, so the index from RunBatch selects the
  // matching DeviceRequest.
  http::RunBatch(batch, limits.max_in_flight, [&](std::size_t index, http::Outcome outcome) {
    done(index, ToDeviceOutcome(requests[index], std::move(outcome)));
  });
}

}  // namespace orefold::miner
