// The records of one HTTP exchange over libcurl: what to send and under which
// limits (Request), what came back (Response), and why it failed (Failure).
// Plain values; a Request's sink is called on the thread that runs it.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace orefold::http {

// Takes the next piece of the body; false stops the transfer (a write failed).
using BodySink = std::function<bool(std::string_view)>;

struct Request {
  std::string method{"GET"};  // "GET", "POST", or another verb sent with `body`
  std::string url{};
  std::vector<std::string> headers{};  // "Name: value"; may carry secrets, never logged
  std::string body{};                  // sent unless the method is GET
  // The whole exchange, connect and body included; and the TCP and TLS
  // connect alone (0: bounded by `timeout` only).
  std::chrono::milliseconds timeout{30000};
  std::chrono::milliseconds connect_timeout{0};
  std::size_t max_body_bytes = 1u << 20;  // a longer body fails the exchange
  std::string protocols{"http,https"};    // libcurl's list of schemes the URL may use
  // Empty: redirects are not followed; else up to 5 are, to these schemes only.
  std::string redirect_protocols{};
  bool use_environment_proxy = true;  // false: never through a proxy (devices on the LAN)
  bool http1_only = false;            // HTTP/1.1, which keeps the status line's reason text
  long receive_buffer_bytes = 0;      // libcurl's receive buffer; 0: its default
  // false: the exchange ends at the answer's first body byte; the status is all
  // that is wanted, and nothing after the status line counts as a failure.
  bool read_body = true;
  bool only_ok_body = false;  // true: only a 200 body is kept and counted; others are dropped
  BodySink sink{};            // set: the kept body goes here as it arrives, not into Response
  std::stop_token stop{};     // a request to stop ends the exchange as kCancelled
};

struct Response {
  long status = 0;            // 0: no status line came
  std::string status_text{};  // "404 Not Found" as the last status line gave it; else the number
  std::string body{};         // the kept body, unless a sink took it
  std::chrono::microseconds first_byte{0};  // start of the request to the answer's first byte
};

struct Failure {
  // kLibrary: libcurl itself failed (no handle, a multi interface error).
  // kTransport: nothing (or no status line) came back: refused, time-out, TLS.
  // kRead: the status line arrived but the body could not be read whole.
  // kCancelled: `stop` was requested.
  enum class Kind { kLibrary, kTransport, kRead, kCancelled };
  Kind kind;
  // The cause alone: libcurl's text, "body larger than N bytes", "could not
  // store the body" or "cancelled".
  Error error;
  Response partial{};  // what arrived before the failure (kRead: the status and body so far)

  // "<context>: <cause>"; a kLibrary failure is the cause alone.
  Error In(std::string_view context) const;
};

using Outcome = std::expected<Response, Failure>;

}  // namespace orefold::http
