// HTTP GET (over the http package) for the release feed and the downloads.
// Only https addresses are fetched, and plain http to a loopback host (a local
// test feed); redirects may only lead to https. The body is handed to a sink
// as it arrives, and only for status 200. Stateless; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace orefold::update {

struct GetRequest {
  std::string url;
  std::vector<std::string> headers;          // "Name: value"
  std::chrono::milliseconds timeout{12000};  // whole exchange, body included
  std::size_t max_bytes = 1u << 20;          // a longer body fails the request
};

struct GetResponse {
  long status = 0;
  std::string status_text;  // "404 Not Found", as the status line gave it
};

// Takes the next piece of a 200 body; false stops the transfer (a write failed).
using BodySink = std::function<bool(std::string_view)>;

// Refuses an address that is neither https nor http to a loopback host.
Status CheckURL(const std::string& url);

// The status of the answer; fails when no answer came, the body broke off, ran
// over `max_bytes`, the sink refused it or `stop` was requested.
Result<GetResponse> Get(const GetRequest& request, const BodySink& sink, std::stop_token stop = {});

}  // namespace orefold::update
